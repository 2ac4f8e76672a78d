// Pictures of the settings dialogs: ui_demo_settings <folder> writes <folder>/<class>.png.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QPixmap>

#include <filesystem>

#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/settings/AdapterSource.h"
#include "ui/settings/CDbPolicyDlg.h"
#include "ui/settings/CIpInfoDlg.h"
#include "ui/settings/CMonitorPolicyDlg.h"
#include "ui/settings/COperationInfoDlg.h"
#include "DemoLanguage.h"

using namespace ombrix;

namespace {

// Shows the dialog and lets events run so it is laid out, then checks it and writes
// <folder>/<objectName>.png. The file name comes from objectName, so two dialogs with the same
// object name would overwrite one picture.
void Save(QDialog& dialog, const QString& folder) {
    dialog.show();
    QApplication::processEvents();
    ombrix::testing::CheckDemoWindow(dialog, dialog.objectName());
    dialog.grab().save(folder + QLatin1Char('/') + dialog.objectName() + QStringLiteral(".png"));
    dialog.hide();
}

// Starts from the default options, narrows the range to 16 addresses, and stores them as one new
// Option_Operation row. LoadOperationOptions is then called so the dialogs opened afterwards show
// these values rather than the defaults.
void StoreSampleOptions() {
    COperationOptions options = DefaultOperationOptions();
    options.IpRange_begin = "192.168.0.1";
    options.IpRange_end = "192.168.0.16";
    options.bLocalMonitor = 1;
    options.bExterPolicy = 1;
    options.AlramType = 2;
    CRecordset_OptionOperation table;
    table.Open();
    table.AddNew();
    AssignOptionsToRow(options, table);
    table.Update();
    table.Close();
    LoadOperationOptions();
}

void StoreSampleAliases() {
    using ombrix::testing::DemoText;
    // Five of the 16 addresses get an alias and a comment. DemoText picks the text matching the
    // demo language.
    const std::pair<const char*, std::pair<QString, QString>> samples[] = {
        {"192.168.0.1", {DemoText("게이트웨이", "Gateway"), DemoText("인터넷 공유기", "Internet router")}},
        {"192.168.0.2", {DemoText("파일서버", "File server"), DemoText("2층 서버실 NAS", "NAS, server room, 2F")}},
        {"192.168.0.5", {DemoText("경리부 PC", "Accounting PC"), DemoText("김대리", "Ms Kim")}},
        {"192.168.0.6", {DemoText("영업부 노트북", "Sales laptop"), DemoText("외근용", "for field work")}},
        {"192.168.0.10", {DemoText("복합기", "Printer"), DemoText("3층 복도 프린터", "Corridor printer, 3F")}},
    };
    // Each address is looked up with a one-row filter and edited in place, so the row must already
    // exist. The CIpInfoDlg built in main before this call is what creates those rows.
    CRecordset_OptionIPAlias table;
    table.Open();
    for (const auto& [address, texts] : samples) {
        // AliasNumber's result is dereferenced unchecked, which is fine only because every address
        // in the table is well formed.
        table.m_strFilter = AliasFilterOne(static_cast<uint32_t>(*AliasNumber(address)));
        table.Requery();
        table.Edit();
        table.m_Alias = texts.first.toStdString();
        table.m_Comment = texts.second.toStdString();
        table.Update();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    // A fixed font keeps the pictures from depending on the machine's default font.
    QApplication::setFont(QFont(QStringLiteral("NanumGothic"), 9));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // The folder is turned into an absolute path against the current directory at start, before
    // the temporary folder is set up.
    const QString absolute = QDir(folder).absolutePath();

    // The database for this run lives in this temporary folder, so the demo leaves the user's data
    // untouched.
    ombrix::testing::TempDir dir(true);
    // Every message box goes to the scripted fake, so no dialog waits for a click.
    ombrix::testing::ScriptedMessageBox messages;
    // The options row must exist before any dialog is built, because the dialogs read the stored
    // values when they are constructed.
    StoreSampleOptions();

    // A fixed adapter list makes the first picture the same on every machine.
    FixedAdapters adapters({"eth0 (192.168.0.10)", "wlan0 (10.20.1.7)", "lo (127.0.0.1)"});
    {
        COperationInfoDlg dialog(nullptr, messages, adapters);
        Save(dialog, absolute);
    }
    {
        CMonitorPolicyDlg dialog(nullptr, messages);
        Save(dialog, absolute);
    }
    {
        // This dialog is built only for its side effect of creating the alias rows. It is
        // destroyed without a picture, and StoreSampleAliases then edits those rows.
        CIpInfoDlg first(nullptr, messages);  // creates the 16 rows
    }
    StoreSampleAliases();
    {
        // A second dialog is needed so the picture shows the aliases just stored.
        CIpInfoDlg dialog(nullptr, messages);
        Save(dialog, absolute);
    }
    {
        CDbPolicyDlg dialog(nullptr, messages);
        Save(dialog, absolute);
    }
    // Always reports success; the results of the individual saves are not checked.
    return ombrix::testing::DemoExitCode(true);
}
