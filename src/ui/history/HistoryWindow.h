#pragma once
// What the history windows share: store errors shown in a message box, opening a web
// address with the desktop's handler, the flat buttons, and the window icon.
//
// Thread: UI thread only.

#include <QIcon>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace ombrix {

class MessageBoxAsker;

namespace history {

// Runs `work`; a store error ends it and is shown with the store's text under string 26
// ("오류"), as every window message's handling does. Returns false after an error.
bool RunGuarded(MessageBoxAsker& box, const std::function<void()>& work);

// Opens "http://" followed by `address` with the desktop's handler (the default browser).
// Nothing is opened when the result is not a valid http address. Returns whether it was
// handed over.
bool OpenHttp(const QString& address);

// A flat push button whose face lightens by 0x1E in each of red, green and blue while the
// mouse is over it.
QPushButton* NewFlatButton(const QString& text, QWidget* parent);

// The icon of the visited sites list (a globe on a page), painted at run time.
QIcon VisitedSitesIcon();

}  // namespace history
}  // namespace ombrix
