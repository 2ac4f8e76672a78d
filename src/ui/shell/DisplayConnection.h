#pragma once
// The desktop program's display: whether it can be opened before Qt tries (Qt aborts the
// process when its platform plugin finds no display), and an orderly end when the
// connection to the X server breaks under a running program (Qt ends the process at once
// with exit code 1 then).
//
// Thread: the main thread.

#include <functional>
#include <string>

namespace ombrix {

// Before the QApplication is built: can Qt open a display? Follows Qt's own choice of the
// platform (QT_QPA_PLATFORM, else Wayland for a Wayland session, with X as the fallback).
// Empty when a display can be opened (or the platform needs none, e.g. offscreen);
// otherwise a message for the user that names the display and how to run headless.
std::string DisplayProblem();

// On Qt's report that the X connection broke: calls `onLost` (which must not touch the
// display) and ends the process with 0 instead of Qt's 1. Installed once per process.
void OnDisplayConnectionLost(std::function<void()> onLost);

}  // namespace ombrix
