/*
 * Builds a small top-level window that stands in for the tray icon. It shows the program icon and
 * a menu button, and all of its actions go through the two callbacks passed to the constructor.
 * Both the button and a right click open the tray menu at a global screen point. A close request
 * is refused at the window level and handed to the exit callback.
 */
#include "ui/shell/TrayFallbackWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/monitor/Pictures.h"

namespace ombrix {

// The window has no parent, stays on top and offers minimize and close buttons but no maximize
// button.
TrayFallbackWindow::TrayFallbackWindow(std::function<void(QPoint)> openMenu, std::function<bool()> close)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      openMenu_(std::move(openMenu)),
      close_(std::move(close)),
      menu_(new QPushButton(tr("메뉴"), this)) {
    setObjectName("TrayFallbackWindow");
    setWindowTitle(tr("Ombrix Viewer"));
    setWindowIcon(PictureIcon(Picture::ProgramIcon));
    auto* icon = new QLabel(this);
    icon->setPixmap(PicturePixmap(Picture::ProgramIcon, 24));
    menu_->setObjectName("fallbackMenu");
    connect(menu_, &QPushButton::clicked, this,
            [this] { openMenu_(menu_->mapToGlobal(QPoint(0, menu_->height()))); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(icon);
    layout->addWidget(menu_);
    // The window is fixed at the size its layout asks for, so the user cannot resize it.
    setFixedSize(sizeHint());
}

void TrayFallbackWindow::SetTooltip(const QString& text) { setToolTip(text); }

// A right click anywhere on the window opens the menu at the cursor's screen position.
void TrayFallbackWindow::contextMenuEvent(QContextMenuEvent* event) { openMenu_(event->globalPos()); }

void TrayFallbackWindow::closeEvent(QCloseEvent* event) {
    // The window stays while the program runs; closing it is the exit command.
    event->ignore();
    // Whether the program really ends is decided inside the callback, and the window itself is
    // never hidden here.
    close_();
}

}  // namespace ombrix
