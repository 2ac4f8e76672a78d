#pragma once
// TrayFallbackWindow: where the desktop has no tray, this small always-available window
// stands in for the tray icon: it shows the program icon and a menu button; the button or a
// right click opens the tray's menu, closing the window asks to end the program.
//
// Thread: UI thread only.

#include <QPoint>
#include <QWidget>

#include <functional>

class QPushButton;

namespace ombrix {

class TrayFallbackWindow : public QWidget {
    Q_OBJECT
public:
    // `openMenu` opens the tray menu at a global point; `close` runs the exit with its
    // question (true when the program ends).
    TrayFallbackWindow(std::function<void(QPoint)> openMenu, std::function<bool()> close);

    void SetTooltip(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void(QPoint)> openMenu_;
    std::function<bool()> close_;
    QPushButton* menu_;
};

}  // namespace ombrix
