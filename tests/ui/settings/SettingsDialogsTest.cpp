// The settings dialogs and the first-run sequence over a real database file in a
// temporary folder, with message boxes answered by the scripted fake.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>

#include "FakeClock.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/Ipv4.h"
#include "common/MonitoringActive.h"
#include "common/Registry.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "ui/settings/AdapterSource.h"
#include "ui/settings/CDbPolicyDlg.h"
#include "ui/settings/CIpInfoDlg.h"
#include "ui/settings/CMonitorPolicyDlg.h"
#include "ui/settings/COperationInfoDlg.h"
#include "ui/settings/FirstRun.h"
#include "ui/settings/IpAliasModel.h"
#include "ui/settings/SettingsCommands.h"
#include "ui/settings/SettingsRules.h"
#include "widgets/CFlatButton.h"
#include "widgets/CIpAddressCtrl.h"

using namespace ombrix;
using ombrix::testing::ScriptedMessageBox;
using ombrix::testing::TempDir;

namespace {

// Dereferences the parse result without a check, so it is used only with literal or table
// addresses that are valid.
uint32_t Ip(const char* dotted) { return *ipv4::ParseDotted(dotted); }

// The Option_Operation rows as they are in the file.
std::vector<COperationOptions> OptionRows() {
    // Walks the table from the first row to EOF; with no stored row the vector comes back empty.
    CRecordset_OptionOperation table;
    table.Open();
    std::vector<COperationOptions> rows;
    for (; !table.IsEOF(); table.MoveNext()) rows.push_back(OptionsFromRow(table));
    return rows;
}

// Stores one option row as the three dialogs would have left it.
void StoreOptionRow(const COperationOptions& options) {
    // Appends a row with AddNew/Update and never replaces one, so each test calls it at most once
    // on the fresh database from init.
    CRecordset_OptionOperation table;
    table.Open();
    table.AddNew();
    AssignOptionsToRow(options, table);
    table.Update();
}

COperationOptions StoredDefaults() {
    COperationOptions options = DefaultOperationOptions();
    options.IpRange_begin = "192.168.0.1";
    options.IpRange_end = "192.168.0.255";
    return options;
}

// Zeroes both clean-up fields, giving a row whose DB policy counts as not yet set.
COperationOptions WithoutCleanupPolicy(COperationOptions options) {
    options.DB_DeleteParam = 0;
    options.DB_DeleteType = 0;
    return options;
}

template <class T>
T* Child(QWidget& dialog, const char* name) {
    // A missing control stops the whole run with qFatal, so a renamed object fails with its name
    // instead of a null dereference.
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no control named %s", name);
    return child;
}

QPushButton* Button(QWidget& dialog, const char* name) { return Child<QPushButton>(dialog, name); }

std::string Text(const QString& text) { return text.toStdString(); }

// The int parameter lets callers pass Qt::Key_Escape directly; the key goes to the dialog itself,
// not to a child.
void Press(QWidget& dialog, int key) { QTest::keyClick(&dialog, static_cast<Qt::Key>(key)); }

}  // namespace

class SettingsDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Runs before each test: a fresh temporary folder and registry folder, global options and
        // the monitoring flag back to their defaults, and no recorded messages. Each test
        // therefore starts with no option row.
        dir_ = std::make_unique<TempDir>(true);
        setenv("OMBRIX_REGISTRY_DIR", dir_->path().c_str(), 1);  // not the user's own registry
        OperationOptions = {};
        MonitoringActive = false;
        messages_ = {};
    }
    void cleanup() {
        // The variable is removed before the folder it points to is deleted.
        unsetenv("OMBRIX_REGISTRY_DIR");
        dir_.reset();
    }

    // --- the two controls -----------------------------------------------------------

    void hoverColourAddsThirtyToEachPart() {
        // Each part gains 30 and is capped at 255. For example 239, 240, 250 become 269, 270, 280
        // and are cut to 255, 255, 255.
        QCOMPARE(HoverColour(QColor(200, 100, 0)), QColor(230, 130, 30));
        QCOMPARE(HoverColour(QColor(239, 240, 250)), QColor(255, 255, 255));
        CFlatButton button(QStringLiteral("x"));
        button.setPalette(QPalette(QColor(212, 208, 200)));
        // The button's palette colour 212, 208, 200 plus 30 gives 242, 238, 230.
        QCOMPARE(button.EffectiveHoverColour(), QColor(242, 238, 230));
        // The hover colour stays off while the button is neither hovered nor pressed; setDown
        // alone turns it on.
        QVERIFY(!button.ShowsHoverColour());
        button.setDown(true);
        QVERIFY(button.ShowsHoverColour());
    }

    void addressFieldMovesOnWithDotAndKeepsHostOrder() {
        CIpAddressCtrl field;
        field.show();
        QVERIFY(QTest::qWaitForWindowActive(&field));
        field.Part(0)->setFocus();
        QTRY_VERIFY(field.Part(0)->hasFocus());
        // "." ends a part, a third digit ends it too; letters and 256 are not taken.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10."));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("255"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x3."));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(field.Part(3)->text(), QStringLiteral("7"));
        QCOMPARE(field.Address(), Ip("10.255.3.7"));
        field.SetAddress(Ip("192.168.0.1"));
        QCOMPARE(field.Part(1)->text(), QStringLiteral("168"));
        QCOMPARE(static_cast<int32_t>(field.Address()), -1062731775);
    }

    // --- COperationInfoDlg -----------------------------------------------------------

    void operationInfoListsAdaptersAndSelectsStoredPosition() {
        COperationOptions options = StoredDefaults();
        // AdapterIdx 1 selects the second entry in the list.
        options.AdapterIdx = 1;
        StoreOptionRow(options);
        FixedAdapters adapters({"eth0 (192.168.0.10)", "wlan0 (10.1.2.3)"});
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        auto* list = Child<QComboBox>(dialog, "adapterList");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->itemText(0), QStringLiteral("eth0 (192.168.0.10)"));
        QCOMPARE(list->currentIndex(), 1);
        // The default upload step shows as "2 MBit/s". The local lists stay disabled because the
        // default bLocalMonitor is 0. Store stays off because nothing has changed yet, and no
        // message appears because the list was read.
        QCOMPARE(Child<QComboBox>(dialog, "lineUpStep")->currentText(), QStringLiteral("2 MBit/s"));
        QVERIFY(!Child<QComboBox>(dialog, "localDownStep")->isEnabled());
        QVERIFY(!Button(dialog, "storeButton")->isEnabled());
        QVERIFY(messages_.shown.empty());
    }

    void captureLibraryNamesAdaptersWithTheirAddress() {
        // The machine's own interfaces through the capture library: loopback is always there.
        CaptureLibraryAdapters adapters;
        std::vector<std::string> texts;
        QVERIFY(adapters.List(texts));
        QVERIFY(std::find(texts.begin(), texts.end(), "lo (127.0.0.1)") != texts.end());
    }

    void operationInfoReportsUnreadableAdapterList() {
        // The false second argument makes the fake report a failed read while still returning its
        // one entry.
        FixedAdapters adapters({"eth0 (192.168.0.10)"}, false);
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text, std::string("어뎁터 정보를 얻어올 수 없습니다."));
        QCOMPARE(Child<QComboBox>(dialog, "adapterList")->count(), 1);  // what was read stays
    }

    void operationInfoRangeRule_data() {
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stored");
        QTest::newRow("across two networks") << "192.168.0.200" << "192.168.1.10" << false;
        QTest::newRow("256 addresses") << "192.168.0.0" << "192.168.0.255" << true;
        QTest::newRow("257 addresses") << "192.168.0.0" << "192.168.1.0" << false;
        QTest::newRow("end before begin") << "192.168.0.10" << "192.168.0.9" << false;
        QTest::newRow("one address") << "10.0.0.5" << "10.0.0.5" << true;
        QTest::newRow("66 addresses across the sign bit")
            << "127.255.255.200" << "128.0.0.10" << false;
    }
    void operationInfoRangeRule() {
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(bool, stored);
        // Each row starts from the stored defaults. Setting both ends makes a change, so store
        // must be enabled before it is clicked.
        StoreOptionRow(StoredDefaults());
        FixedAdapters adapters({"eth0"});
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        Child<CIpAddressCtrl>(dialog, "rangeBegin")->SetAddress(Ip(begin.toLatin1()));
        Child<CIpAddressCtrl>(dialog, "rangeEnd")->SetAddress(Ip(end.toLatin1()));
        QVERIFY(Button(dialog, "storeButton")->isEnabled());
        Button(dialog, "storeButton")->click();
        // A refused range writes nothing, so the row keeps the stored begin 192.168.0.1.
        const COperationOptions row = OptionRows().at(0);
        if (stored) {
            QVERIFY(messages_.shown.empty());
            QCOMPARE(row.IpRange_begin, Text(begin));
            QCOMPARE(row.IpRange_end, Text(end));
            // Shows that a successful store also reloads the global options, not only the table.
            QCOMPARE(OperationOptions.IpRange_begin, Text(begin));  // reloaded
        } else {
            QCOMPARE(messages_.shown.size(), size_t{1});
            QCOMPARE(messages_.shown[0].text, std::string("유효한 값이 아닙니다."));
            QCOMPARE(messages_.shown[0].caption, std::string("경고"));
            QCOMPARE(row.IpRange_begin, std::string("192.168.0.1"));
            QVERIFY(Button(dialog, "storeButton")->isEnabled());  // still waiting to be stored
        }
    }

    void operationInfoChangeTracking() {
        StoreOptionRow(StoredDefaults());
        FixedAdapters adapters({"eth0", "eth1"});
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        auto* store = Button(dialog, "storeButton");
        auto* lineDown = Child<QComboBox>(dialog, "lineDownStep");
        // Another entry and back to the first-shown one: the change stays marked.
        lineDown->setCurrentIndex(2);
        QVERIFY(store->isEnabled());
        lineDown->setCurrentIndex(6);
        QVERIFY(store->isEnabled());

        // The check box enables the local lists, and a store clears the flag.
        Child<QCheckBox>(dialog, "localMonitorCheck")->setChecked(true);
        QVERIFY(Child<QComboBox>(dialog, "localUpStep")->isEnabled());
        // With monitoring running, a successful store shows one information message saying the
        // change applies from the next monitoring run.
        MonitoringActive = true;
        store->click();
        QVERIFY(!store->isEnabled());
        QCOMPARE(OptionRows().at(0).bLocalMonitor, 1);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text, std::string("변경된 설정은 다음 모니터링 부터 적용됩니다."));
        QCOMPARE(messages_.shown[0].caption, std::string("정보"));

        // After a store, going back to the value shown at opening is a change again.
        Child<QCheckBox>(dialog, "localMonitorCheck")->setChecked(false);
        QVERIFY(store->isEnabled());
    }

    void operationInfoClosingWithoutRow_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes stores the defaults") << true;
        QTest::newRow("no ends the program") << false;
    }
    void operationInfoClosingWithoutRow() {
        QFETCH(bool, answer);
        FixedAdapters adapters({"eth0", "eth1"});
        // No option row is stored here, so closing first shows the Str(49) notice and then asks
        // the Str(84) question.
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        dialog.show();
        CloseAnswering(dialog, answer);
        // At least two messages: the "no" path adds the Str(85) message at the end.
        QVERIFY(messages_.shown.size() >= 2);
        QCOMPARE(messages_.shown[0].text, Text(Str(49)));
        QCOMPARE(messages_.shown[0].caption, std::string("알림"));
        QCOMPARE(messages_.shown[1].text, Text(Str(84)));
        QVERIFY(messages_.shown[1].question);
        QVERIFY(dialog.isHidden());
        if (answer) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // Answering yes stores the defaults (download steps 8 and 6, upload 5, local
            // monitoring off, first adapter) and reloads the global options.
            const COperationOptions row = OptionRows().at(0);
            QCOMPARE(row.Local_MaxDNStep, 8);
            QCOMPARE(row.Internet_MaxDNStep, 6);
            QCOMPARE(row.Internet_MaxUPStep, 5);
            QCOMPARE(row.bLocalMonitor, 0);
            QCOMPARE(row.AdapterIdx, 0);
            QCOMPARE(OperationOptions.Internet_MaxUPStep, 5);
        } else {
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(messages_.shown.back().text, Text(Str(85)));
            // Answering no rejects the dialog and leaves the table empty.
            QVERIFY(OptionRows().empty());
        }
    }

    void operationInfoEscEndsWithoutQuestions() {
        FixedAdapters adapters({"eth0"});
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        dialog.show();
        // A pending change does not make Esc ask anything: the dialog is rejected and no row is
        // written.
        Child<QComboBox>(dialog, "lineUpStep")->setCurrentIndex(3);
        Press(dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(messages_.shown.empty());
        QVERIFY(OptionRows().empty());
    }

    void operationInfoYesWithRefusedRangeKeepsDialogOpen() {
        StoreOptionRow(StoredDefaults());
        FixedAdapters adapters({"eth0"});
        COperationInfoDlg dialog(nullptr, messages_, adapters);
        dialog.show();
        Child<CIpAddressCtrl>(dialog, "rangeEnd")->SetAddress(Ip("192.168.3.1"));
        CloseAnswering(dialog, true);
        QCOMPARE(messages_.shown.back().text, std::string("유효한 값이 아닙니다."));
        QVERIFY(dialog.isVisible());
        QCOMPARE(OptionRows().at(0).IpRange_end, std::string("192.168.0.255"));
    }

    // --- CMonitorPolicyDlg -----------------------------------------------------------

    void policyDefaultsStored() {
        CMonitorPolicyDlg dialog(nullptr, messages_);
        // With no row stored, the defaults button alone marks a change and checks alert5.
        Button(dialog, "defaultsButton")->click();
        QVERIFY(Button(dialog, "storeButton")->isEnabled());
        QVERIFY(Child<QRadioButton>(dialog, "alert5")->isChecked());
        Button(dialog, "storeButton")->click();
        QVERIFY(messages_.shown.empty());
        const COperationOptions row = OptionRows().at(0);
        QCOMPARE(row.Local_LimitedTime, 10);
        QCOMPARE(row.Local_LimitedTime_Unit, 1);
        QCOMPARE(row.Local_LimitedSpeed, 800);
        QCOMPARE(row.Internet_LimitedTime, 5);
        QCOMPARE(row.Internet_LimitedTime_Unit, 1);
        QCOMPARE(row.Internet_LimitedSpeed, 100);
        QCOMPARE(row.bInterPolicy, 0);
        QCOMPARE(row.bExterPolicy, 0);
        QCOMPARE(row.AlramType, 5);
        QVERIFY(!Button(dialog, "storeButton")->isEnabled());
    }

    void policyValueRule_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: stored
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shownAfter");
        // A zero is refused with caption 오류 and a negative value with caption 경고. Text with no
        // leading number reads as zero, and "12abc" reads as 12. shownAfter is the field text
        // after the store, so the field is rewritten with the number as read, which also trims "
        // -3" to "-3".
        const QString zero = QStringLiteral("유효한 값이 아닙니다. 다시 입력하여 주십시요.");
        const QString negative = QStringLiteral("'0' 이하의 값으로 설정할 수 없습니다.");
        QTest::newRow("zero local time") << "localTime" << "0" << zero << "오류" << "0";
        QTest::newRow("zero line speed") << "lineSpeed" << "0" << zero << "오류" << "0";
        QTest::newRow("negative local speed") << "localSpeed" << "-1" << negative << "경고" << "-1";
        QTest::newRow("negative line time") << "lineTime" << " -3" << negative << "경고" << "-3";
        QTest::newRow("text reads as zero") << "lineTime" << "abc" << zero << "오류" << "0";
        QTest::newRow("leading number") << "localSpeed" << "12abc" << "" << "" << "12";
    }
    void policyValueRule() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(QString, shownAfter);
        StoreOptionRow(StoredDefaults());
        CMonitorPolicyDlg dialog(nullptr, messages_);
        // Only the named field is changed; every other field still holds the stored defaults.
        auto* field = Child<QLineEdit>(dialog, edit.toLatin1());
        field->setText(typed);
        Button(dialog, "storeButton")->click();
        QCOMPARE(field->text(), shownAfter);
        if (message.isEmpty()) {
            QVERIFY(messages_.shown.empty());
            // The only accepted row edits localSpeed, so only Local_LimitedSpeed is checked for
            // 12.
            QCOMPARE(OptionRows().at(0).Local_LimitedSpeed, 12);
        } else {
            QCOMPARE(messages_.shown.size(), size_t{1});
            QCOMPARE(messages_.shown[0].text, Text(message));
            QCOMPARE(messages_.shown[0].caption, Text(caption));
            // A refusal leaves the row exactly as StoredDefaults wrote it.
            QCOMPARE(OptionRows().at(0), StoredDefaults());  // nothing stored
        }
    }

    void policyZeroIsReportedBeforeNegative() {
        // Given "-5", "10", "0", "7x", each value is still read ("7x" gives 7). Although the
        // negative comes first, the refusal is the zero case, caption id 26.
        const PolicyNumbers numbers = ReadPolicyNumbers({"-5", "10", "0", "7x"});
        QCOMPARE(numbers.values[3], 7);
        QVERIFY(numbers.refusal.has_value());
        QCOMPARE(numbers.refusal->captionId, 26);
    }

    void policyShowsStoredAlertAndTracksChanges() {
        COperationOptions options = StoredDefaults();
        // A stored alert type of 7 shows with alert5 checked. The external policy flag shows as
        // the checked line-policy box.
        options.AlramType = 7;
        options.bExterPolicy = 1;
        StoreOptionRow(options);
        CMonitorPolicyDlg dialog(nullptr, messages_);
        QVERIFY(Child<QRadioButton>(dialog, "alert5")->isChecked());
        QVERIFY(Child<QCheckBox>(dialog, "linePolicyCheck")->isChecked());
        QCOMPARE(Child<QLineEdit>(dialog, "localSpeed")->text(), QStringLiteral("800"));
        auto* store = Button(dialog, "storeButton");
        QVERIFY(!store->isEnabled());
        // Choosing another alert is a change, and the store writes 1.
        Child<QRadioButton>(dialog, "alert1")->click();
        QVERIFY(store->isEnabled());
        store->click();
        QCOMPARE(OptionRows().at(0).AlramType, 1);
        // A unit change counts without comparing.
        Child<QComboBox>(dialog, "localUnit")->setCurrentIndex(2);
        QVERIFY(store->isEnabled());
        // Esc: cancel, no question, nothing stored.
        dialog.show();
        Press(dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(messages_.shown.empty());
        QCOMPARE(OptionRows().at(0).Local_LimitedTime_Unit, 1);
    }

    void policyClosing_data() {
        QTest::addColumn<bool>("withRow");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("storedAlert");
        // "storedAlert" −1 means no row is expected. In the last row, which holds a zero time, yes
        // stores the defaults (alert 5, time 10) over the stored alert 2.
        QTest::newRow("no row, yes") << false << true << 5;
        QTest::newRow("no row, no") << false << false << -1;
        QTest::newRow("row with zero time, yes") << true << true << 5;
    }
    void policyClosing() {
        QFETCH(bool, withRow);
        QFETCH(bool, answer);
        QFETCH(int, storedAlert);
        if (withRow) {
            COperationOptions options = StoredDefaults();
            options.Local_LimitedTime = 0;
            options.AlramType = 2;
            StoreOptionRow(options);
        }
        CMonitorPolicyDlg dialog(nullptr, messages_);
        dialog.show();
        CloseAnswering(dialog, answer);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));  // only Esc cancels this dialog
        // Exactly two messages: the Str(49) notice and the question. A "no" answer adds nothing.
        QCOMPARE(messages_.shown.size(), size_t{2});
        QCOMPARE(messages_.shown[0].text, Text(Str(49)));
        QVERIFY(messages_.shown[1].question);
        const auto rows = OptionRows();
        if (storedAlert < 0) {
            QVERIFY(rows.empty());
        } else {
            QCOMPARE(rows.at(0).AlramType, storedAlert);
            QCOMPARE(rows.at(0).Local_LimitedTime, 10);
        }
    }

    // "바탕 화면 알림 사용": the user's "notify" value, on when missing and by the defaults.
    void policyDesktopNotificationsSetting() {
        StoreOptionRow(StoredDefaults());
        {
            CMonitorPolicyDlg dialog(nullptr, messages_);
            auto* notify = Child<QCheckBox>(dialog, "notifyCheck");
            QVERIFY(notify->isChecked());
            notify->click();
            QVERIFY(Button(dialog, "storeButton")->isEnabled());
            Button(dialog, "storeButton")->click();
            QCOMPARE(Registry::ReadDword(RegistryRoot::CurrentUser, settings::kUserKey, "notify"), 0u);
        }
        // A new dialog reads the 0 back, shows the box unchecked and has nothing to store. The
        // defaults then check it again, and storing turns NotifyViolations back on.
        CMonitorPolicyDlg dialog(nullptr, messages_);
        auto* notify = Child<QCheckBox>(dialog, "notifyCheck");
        QVERIFY(!notify->isChecked());
        QVERIFY(!Button(dialog, "storeButton")->isEnabled());
        Button(dialog, "defaultsButton")->click();
        QVERIFY(notify->isChecked());
        Button(dialog, "storeButton")->click();
        QVERIFY(settings::NotifyViolations());
    }

    void policyYesWithRefusedValueKeepsDialogOpen() {
        StoreOptionRow(StoredDefaults());
        CMonitorPolicyDlg dialog(nullptr, messages_);
        dialog.show();
        // A zero line speed makes the yes answer show the 오류 refusal and keep the dialog open; the
        // stored speed stays 100.
        Child<QLineEdit>(dialog, "lineSpeed")->setText(QStringLiteral("0"));
        CloseAnswering(dialog, true);
        QCOMPARE(messages_.shown.back().caption, std::string("오류"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(OptionRows().at(0).Internet_LimitedSpeed, 100);
    }

    // --- CIpInfoDlg ------------------------------------------------------------------

    void ipInfoCreatesRowsOnce() {
        // No row is stored: the dialog takes its range from the global options and creates one
        // alias row per address on first opening.
        OperationOptions.IpRange_begin = "192.168.0.0";
        OperationOptions.IpRange_end = "192.168.0.255";
        {
            CIpInfoDlg dialog(nullptr, messages_);
            QCOMPARE(dialog.Model().rowCount(), 256);
            QCOMPARE(dialog.Model().index(0, 0).data().toString(), QStringLiteral("192.168.0.0"));
            QCOMPARE(dialog.Model().index(255, 0).data().toString(), QStringLiteral("192.168.0.255"));
            QVERIFY(!Button(dialog, "storeButton")->isEnabled());
        }
        // Counts rows straight from the table. After the second opening the count is still 256, so
        // opening again reads the rows and adds none.
        const auto countRows = [] {
            CRecordset_OptionIPAlias table;
            table.Open();
            int rows = 0;
            for (; !table.IsEOF(); table.MoveNext()) ++rows;
            return rows;
        };
        QCOMPARE(countRows(), 256);
        CIpInfoDlg again(nullptr, messages_);
        QCOMPARE(again.Model().rowCount(), 256);
        QCOMPARE(again.Model().index(10, 0).data().toString(), QStringLiteral("192.168.0.10"));
        QCOMPARE(countRows(), 256);
    }

    void ipInfoOpensLargestRange() {
        OperationOptions.IpRange_begin = "10.0.0.0";
        OperationOptions.IpRange_end = "10.0.255.255";
        CIpInfoDlg dialog(nullptr, messages_);
        QCOMPARE(dialog.Model().rowCount(), 65536);
        QCOMPARE(dialog.Model().index(65535, 0).data().toString(), QStringLiteral("10.0.255.255"));
        // 65537 addresses are refused with a 경고 message and an empty list.
        OperationOptions.IpRange_end = "10.1.0.0";  // one more is refused, nothing created
        CIpInfoDlg larger(nullptr, messages_);
        QCOMPARE(larger.Model().rowCount(), 0);
        QCOMPARE(messages_.shown.back().caption, std::string("경고"));
    }

    void ipInfoEditingAndStoring() {
        OperationOptions.IpRange_begin = "192.168.0.1";
        OperationOptions.IpRange_end = "192.168.0.16";
        // With monitoring on, the store shows one information message, Str(83).
        MonitoringActive = true;
        {
            CIpInfoDlg dialog(nullptr, messages_);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* list = Child<QTableView>(dialog, "aliasList");
            // A click on the IP column does nothing; on the alias column it edits.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(dialog.Model().index(2, 0)).center());
            QVERIFY(dialog.CellEditor()->isHidden());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(dialog.Model().index(2, 1)).center());
            QTRY_VERIFY(dialog.CellEditor()->isVisible());
            QVERIFY(Button(dialog, "storeButton")->isEnabled());
            dialog.CellEditor()->setText(QStringLiteral("경리부 PC"));
            dialog.EditCell(3, 2);  // the next cell takes over the editor
            dialog.CellEditor()->setText(QStringLiteral("3층 창가"));
            Button(dialog, "storeButton")->click();
            QCOMPARE(dialog.Model().index(2, 1).data().toString(), QStringLiteral("경리부 PC"));
            QCOMPARE(messages_.shown.size(), size_t{1});
            QCOMPARE(messages_.shown[0].text, Text(Str(83)));
            QCOMPARE(messages_.shown[0].caption, std::string("정보"));
        }
        CRecordset_OptionIPAlias table;
        table.Open();
        table.m_strFilter = AliasFilterOne(Ip("192.168.0.3"));
        table.Requery();
        QCOMPARE(table.m_Alias, std::string("경리부 PC"));
        // The comment of .3 was never typed, so the empty text is stored as one blank.
        QCOMPARE(table.m_Comment, std::string(" "));  // empty is stored as one blank
        table.m_strFilter = AliasFilterOne(Ip("192.168.0.4"));
        table.Requery();
        QCOMPARE(table.m_Comment, std::string("3층 창가"));
        table.Close();

        // Reopening shows them; clearing an alias stores one blank.
        CIpInfoDlg dialog(nullptr, messages_);
        QCOMPARE(dialog.Model().index(2, 1).data().toString(), QStringLiteral("경리부 PC"));
        dialog.EditCell(2, 1);
        dialog.CellEditor()->clear();
        CloseAnswering(dialog, true);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        table.Open();
        table.m_strFilter = AliasFilterOne(Ip("192.168.0.3"));
        table.Requery();
        QCOMPARE(table.m_Alias, std::string(" "));
    }

    void ipInfoFillingTheEditorCountsAsChange() {
        OperationOptions.IpRange_begin = "192.168.0.1";
        OperationOptions.IpRange_end = "192.168.0.4";
        CIpInfoDlg dialog(nullptr, messages_);
        dialog.show();
        // Only opening the editor, with no typing, counts as a change, so closing asks the Str(84)
        // question with caption 질문.
        dialog.EditCell(0, 1);
        CloseAnswering(dialog, false);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].text, Text(Str(84)));
        QCOMPARE(messages_.shown[0].caption, std::string("질문"));
        // Even the "no" answer leaves this dialog accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // --- CDbPolicyDlg ----------------------------------------------------------------

    void dbPolicyDefaultsStoredAndShownAgain() {
        StoreOptionRow(StoredDefaults());
        {
            CDbPolicyDlg dialog(nullptr, messages_);
            auto* count = Child<QComboBox>(dialog, "countList");
            // Position 14 of the count list is 80000 and position 6 of the age list is one month.
            QCOMPARE(count->itemText(14), QStringLiteral("80000 갯수"));
            QCOMPARE(Child<QComboBox>(dialog, "ageList")->itemText(6), QStringLiteral("1 월"));
            // Stored 17 / 131073 is shown; the defaults change nothing, so no store.
            QCOMPARE(dialog.Shown(), (DbPolicyValues{1, 2, true, true}));
            Button(dialog, "defaultsButton")->click();
            QVERIFY(!Button(dialog, "storeButton")->isEnabled());
            // Turning the count rule off drops 1 from the type, and the store writes 16.
            Child<QCheckBox>(dialog, "countRuleCheck")->click();
            QVERIFY(Button(dialog, "storeButton")->isEnabled());
            Button(dialog, "storeButton")->click();
            // After a store, going back to the value shown at opening is a change again.
            Child<QCheckBox>(dialog, "countRuleCheck")->click();
            QVERIFY(Button(dialog, "storeButton")->isEnabled());
            Child<QCheckBox>(dialog, "countRuleCheck")->click();
        }
        QCOMPARE(OptionRows().at(0).DB_DeleteType, 16);
        QCOMPARE(OptionRows().at(0).DB_DeleteParam, 131073);
        CDbPolicyDlg dialog(nullptr, messages_);
        QCOMPARE(dialog.Shown(), (DbPolicyValues{1, 2, true, false}));
    }

    void dbPolicyStoresNoSelectionAs65535() {
        StoreOptionRow(WithoutCleanupPolicy(StoredDefaults()));
        CDbPolicyDlg dialog(nullptr, messages_);
        // Index −1 leaves the count list with no selection, which is stored as 65535 in the high
        // 16 bits. The age position 3 goes in the low 16 bits, so the param is 65535·65536 + 3.
        Child<QComboBox>(dialog, "countList")->setCurrentIndex(-1);
        Child<QComboBox>(dialog, "ageList")->setCurrentIndex(3);
        Child<QCheckBox>(dialog, "ageRuleCheck")->click();
        Button(dialog, "storeButton")->click();
        QCOMPARE(OptionRows().at(0).DB_DeleteParam, (65535 << 16) | 3);
        // Only the age rule was switched on from type 0, giving 16. PackDeleteParam puts its first
        // argument in the low half (1 + 2·65536 = 131073), and DeleteTypeOf(true, true) is 16 + 1.
        QCOMPARE(OptionRows().at(0).DB_DeleteType, 16);
        QCOMPARE(PackDeleteParam(1, 2), 131073);
        QCOMPARE(DeleteTypeOf(true, true), 17);
    }

    void dbPolicyClosing_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("yes stores the defaults") << true << int(QDialog::Accepted);
        QTest::newRow("no ends the program") << false << int(QDialog::Rejected);
    }
    void dbPolicyClosing() {
        QFETCH(bool, answer);
        QFETCH(int, result);
        // A row without a clean-up policy makes closing show the Str(49) notice, here with caption
        // 정보, and then ask.
        StoreOptionRow(WithoutCleanupPolicy(StoredDefaults()));
        CDbPolicyDlg dialog(nullptr, messages_);
        dialog.show();
        CloseAnswering(dialog, answer);
        QCOMPARE(dialog.result(), result);
        QCOMPARE(messages_.shown[0].text, Text(Str(49)));
        QCOMPARE(messages_.shown[0].caption, std::string("정보"));
        // Yes stores the default param 131073 and accepts. No leaves 0, rejects, and ends with the
        // Str(85) message.
        QCOMPARE(OptionRows().at(0).DB_DeleteParam, answer ? 131073 : 0);
        if (!answer) QCOMPARE(messages_.shown.back().text, Text(Str(85)));
    }

    void dbPolicyInitializationKeepsViolations() {
        StoreOptionRow(StoredDefaults());
        {
            // The recordsets are closed at the end of this block, before the dialog opens the same
            // tables.
            CRecordset_TrafficPath path;
            CRecordset_ViolationLog violation;
            path.Open();
            violation.Open();
            path.AddNew();
            path.m_SourceIP = "192.168.0.2";
            path.Update();
            violation.AddNew();
            violation.m_IP = "192.168.0.2";
            violation.Update();
        }
        CDbPolicyDlg dialog(nullptr, messages_);
        // The yes answer is queued before the click, since the initialize button asks its question
        // during the click.
        messages_.SetNextAnswer(true);
        Child<QPushButton>(dialog, "initializeButton")->click();
        QCOMPARE(messages_.shown.back().text, Text(Str(82)));
        CRecordset_TrafficPath path;
        path.Open();
        // Initializing empties the traffic-path table but leaves the violation log with its row.
        QVERIFY(path.IsEOF());
        CRecordset_ViolationLog violation;
        violation.Open();
        QVERIFY(!violation.IsEOF());
    }

    // --- the first-run sequence ------------------------------------------------------

    void firstRunStoresDefaultsThroughAllThree() {
        FixedAdapters adapters({"eth0"});
        int dialogs = 0;
        // Counts each dialog the sequence shows and closes each with yes, so every dialog stores
        // its defaults.
        const auto closeWithYes = [&](QDialog& dialog) {
            ++dialogs;
            dialog.show();
            CloseAnswering(dialog, true);
            return dialog.result();
        };
        QVERIFY(RunFirstRunSequence(nullptr, messages_, adapters, closeWithYes));
        QCOMPARE(dialogs, 3);
        const auto rows = OptionRows();
        // All three dialogs end up in a single row carrying each one's defaults: steps, policy
        // values, alert type and clean-up policy.
        QCOMPARE(rows.size(), size_t{1});
        QCOMPARE(rows[0].Internet_MaxDNStep, 6);
        QCOMPARE(rows[0].Local_LimitedSpeed, 800);
        QCOMPARE(rows[0].AlramType, 5);
        QCOMPARE(rows[0].DB_DeleteType, 17);
        QCOMPARE(rows[0].DB_DeleteParam, 131073);
        // With a row, nothing runs.
        QVERIFY(RunFirstRunSequence(nullptr, messages_, adapters, closeWithYes));
        QCOMPARE(dialogs, 3);
    }

    void firstRunCancelLeavesNoRow_data() {
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("Esc in the first dialog") << 1;
        QTest::newRow("Esc in the policy dialog") << 2;
        QTest::newRow("Esc in the clean-up dialog") << 3;
    }
    void firstRunCancelLeavesNoRow() {
        QFETCH(int, cancelAt);
        FixedAdapters adapters({"eth0"});
        int dialogs = 0;
        // Esc in dialog n stops the sequence after exactly n dialogs and it reports failure. No
        // row remains, even when earlier dialogs were closed with yes.
        const auto run = [&](QDialog& dialog) {
            dialog.show();
            if (++dialogs == cancelAt) {
                Press(dialog, Qt::Key_Escape);
            } else {
                CloseAnswering(dialog, true);
            }
            return dialog.result();
        };
        QVERIFY(!RunFirstRunSequence(nullptr, messages_, adapters, run));
        QCOMPARE(dialogs, cancelAt);
        QVERIFY(OptionRows().empty());
    }

    // --- the settings submenu --------------------------------------------------------

    void settingsCommandsOpenTheirDialogs_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::newRow("32781") << 32781 << "COperationInfoDlg" << "모니터링에 사용할 기본정보 설정";
        QTest::newRow("32782") << 32782 << "CMonitorPolicyDlg" << "모니터링 감시 정책 설정";
        QTest::newRow("32783") << 32783 << "CIpInfoDlg" << "각 IP별 추가 정보 설정";
        QTest::newRow("32789") << 32789 << "CDbPolicyDlg" << "DB 관리 정책 설정";
        QTest::newRow("not a settings command") << 32780 << "" << "";
    }
    void settingsCommandsOpenTheirDialogs() {
        QFETCH(int, command);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        StoreOptionRow(StoredDefaults());
        FixedAdapters adapters({"eth0"});
        QString opened, shownTitle;
        // The callable runs in place of showing the dialog and reports what was opened. Command
        // 32780 opens nothing and returns −1, and IsSettingsCommand agrees with every row.
        const int result = RunSettingsCommand(command, nullptr, messages_, adapters, [&](QDialog& d) {
            opened = d.objectName();
            shownTitle = d.windowTitle();
            return int(QDialog::Accepted);
        });
        QCOMPARE(opened, dialog);
        QCOMPARE(shownTitle, title);
        QCOMPARE(result, dialog.isEmpty() ? -1 : int(QDialog::Accepted));
        QCOMPARE(IsSettingsCommand(command), !dialog.isEmpty());
    }

    void settingsCommandReportsStoreError() {
        // A database file that is no database: the dialog does not open, the error shows.
        {
            // Overwrites the database file inside the temporary folder with plain text before any
            // dialog opens it.
            std::FILE* file = std::fopen(CRecordset::kDatabaseFile, "w");
            std::fputs("not a database, just text that fills the first page of the file", file);
            std::fclose(file);
        }
        FixedAdapters adapters({"eth0"});
        bool ran = false;
        const int result = RunSettingsCommand(32782, nullptr, messages_, adapters, [&](QDialog&) {
            ran = true;
            return 1;
        });
        // The failing store makes the command return −1 without calling the callable and show one
        // 오류 message.
        QCOMPARE(result, -1);
        QVERIFY(!ran);
        QCOMPARE(messages_.shown.size(), size_t{1});
        QCOMPARE(messages_.shown[0].caption, std::string("오류"));
    }

private:
    // Presses the close button with `answer` ready for the question it asks.
    void CloseAnswering(QWidget& dialog, bool answer) {
        // The answer must be queued before the click, because the close button asks its question
        // during the click.
        messages_.SetNextAnswer(answer);
        Button(dialog, "closeButton")->click();
    }

    // Held by pointer so init can build a fresh folder for each test and cleanup can remove it.
    std::unique_ptr<TempDir> dir_;
    // Records each message shown, with its text, caption and whether it was a question, and
    // answers questions with the queued answer.
    ScriptedMessageBox messages_;
};

// QTEST_MAIN builds the QApplication and runs each private slot with init and cleanup around it.
// The .moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(SettingsDialogsTest)
#include "SettingsDialogsTest.moc"
