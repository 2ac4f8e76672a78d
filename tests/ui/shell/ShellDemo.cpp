// ui_demo_shell FOLDER: a picture of the tray's popup menu (TrayMenu.png) while monitoring
// runs, with its two submenus opened beside it as they appear when hovered, and of the
// icon's tooltip while the store's server is away (TrayTooltip.png).

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <memory>

#include "ui/core/RunStateText.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/TrayMenu.h"
#include "DemoLanguage.h"

using namespace ombrix;

namespace {

QPixmap Shown(QMenu& menu, QPoint at) {
    menu.popup(at);
    QApplication::processEvents();
    ombrix::testing::CheckDemoWindow(menu, menu.objectName());
    const QPixmap picture = menu.grab();
    menu.hide();
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ui-demo");
    QDir().mkpath(folder);

    std::unique_ptr<QMenu> menu(BuildTrayMenu(TrayMenuEntries(true), nullptr));
    const QPixmap main = Shown(*menu, {0, 0});
    menu->popup({0, 0});
    QApplication::processEvents();
    struct Part {
        QPixmap picture;
        int top;
    };
    std::vector<Part> parts;
    int free = 0;  // submenus that would overlap go one below the other
    for (QAction* action : menu->actions()) {
        if (!action->menu()) continue;
        const int top = std::max(menu->actionGeometry(action).top(), free);
        parts.push_back({Shown(*action->menu(), {main.width(), top}), top});
        free = top + parts.back().picture.height() + 4;
    }
    menu->hide();

    int width = main.width(), height = main.height();
    int subWidth = 0;
    for (const Part& p : parts) {
        subWidth = std::max(subWidth, p.picture.width());
        height = std::max(height, p.top + p.picture.height());
    }
    QPixmap all(width + subWidth + 2, height);
    all.fill(QColor(0x3A, 0x6E, 0xA5));  // a desktop behind the menus
    QPainter p(&all);
    p.drawPixmap(0, 0, main);
    for (const Part& part : parts) p.drawPixmap(width + 2, part.top, part.picture);
    p.end();
    all.save(folder + "/TrayMenu.png");

    // The tooltip as the frame composes it: the program's line, then the store's.
    HostListSink::StoreState away;
    away.reachable = false;
    away.since = DateTime::FromParts(2026, 12, 14, 9, 30, 0);
    away.waitingSteps = 42;
    away.droppedSteps = 2;
    away.droppedVisits = 120;
    away.droppedViolations = 3;
    QToolTip::showText({0, 0}, CMainFrame::tr("Program Name: Ombrix Viewer 1.0") + QLatin1Char('\n') +
                                   StoreStateText(away));
    QApplication::processEvents();
    bool tipShown = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
        ombrix::testing::CheckDemoWindow(*w, QStringLiteral("TrayTooltip"));
        tipShown = w->grab().save(folder + "/TrayTooltip.png");
    }
    return ombrix::testing::DemoExitCode(tipShown);
}
