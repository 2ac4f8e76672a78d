// A picture of the list windows' context menu with Export… (the host list and the visited
// sites and links lists have no button row): the visited sites list with its menu open.
// `ui_demo_export_menu FOLDER [LANGUAGE]` writes FOLDER/ExportMenu.png.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cstdio>

#include "DemoLanguage.h"
#include "HistoryFixture.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "widgets/CListCtrlEx.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    // Before the working folder moves to the history's temporary folder.
    const QDir out(QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".")).absolutePath());
    out.mkpath(QStringLiteral("."));
    ombrix::testing::TempDir dir(true);
    {
        ombrix::testing::HistoryFixture f;
        const auto at = [](int hour, int minute) { return ombrix::testing::HistoryFixture::At(2026, 3, 5, hour, minute); };
        f.AddVisit("192.168.0.7", "93.184.216.34", "www.example.com", "/index.html", 3, at(9, 1), at(9, 0));
        f.AddVisit("192.168.0.8", "93.184.216.35", "news.example.kr", "/", 1, at(9, 5), at(9, 0));
    }
    ombrix::testing::ScriptedMessageBox box;
    ombrix::CVisitedSitesDlg dlg(box);
    dlg.resize(640, 240);
    dlg.show();
    while (dlg.Loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto* dates = dlg.findChild<QComboBox*>(QStringLiteral("dateCombo"));
    dates->setCurrentIndex(1);
    emit dates->activated(1);
    while (dlg.Loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The menu runs its own loop: take its picture from inside it, then close it.
    const QPoint at(120, 40);
    QPixmap picture = dlg.grab();
    bool ok = false;
    QTimer::singleShot(200, [&] {
        if (auto* menu = dlg.List().findChild<QMenu*>()) {
            ombrix::testing::CheckDemoWindow(*menu, QStringLiteral("ExportMenu"));
            QPainter painter(&picture);
            painter.drawPixmap(dlg.List().viewport()->mapTo(&dlg, at), menu->grab());
            ok = true;
            menu->close();
        }
    });
    emit dlg.List().customContextMenuRequested(at);
    const QString path = out.filePath(QStringLiteral("ExportMenu.png"));
    if (!ok || !picture.save(path)) {
        std::fprintf(stderr, "no picture of the menu in %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return ombrix::testing::DemoFaults() == 0 ? 0 : 1;
}
