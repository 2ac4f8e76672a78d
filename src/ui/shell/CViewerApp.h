#pragma once
// CViewerApp: the desktop program's start-up. One instance per user login (a later start
// asks the first to show its monitor window and ends with 0); the installed language file;
// the hidden main frame with the tray; SIGTERM, SIGINT and SIGHUP run the exit without
// its question; the event loop until the exit.
//
// Thread: the main thread, which is the UI thread. REQUIRES: a QApplication exists.

#include <QString>

#include <functional>

#include "ui/shell/CMainFrame.h"

namespace ombrix {

struct ViewerAppOptions {
    FrameServices frame;
    // Wires the windows of the other folders into the frame (SetCommandHandler,
    // SetToggleWindow, tooltip lines); runs before the frame's creation.
    std::function<void(CMainFrame&)> wire;
    // Readies what the frame needs (the capture library, a given range) once this process
    // is the only instance; false ends the program with 1.
    std::function<bool()> prepare;
    // Folder of the single-instance lock and socket; empty for the user's runtime folder.
    QString instanceFolder;
};

class CViewerApp {
public:
    // The exit code after a stop that could not save the statistics snapshot (the same as
    // the headless run's).
    static constexpr int kExitSnapshotNotSaved = 5;
    // Runs the program; returns the process's exit code.
    static int Run(ViewerAppOptions options);
};

}  // namespace ombrix
