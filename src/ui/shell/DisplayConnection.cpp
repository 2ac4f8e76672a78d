/*
 * Checks, before Qt starts, whether a display can be opened for each platform Qt would try, and
 * ends the run in order when Qt reports that the X connection broke. DisplayProblem probes each
 * platform from QtPlatforms: X by opening a connection through libxcb loaded at run time, Wayland
 * by looking for Qt's plugin and connecting to the compositor's socket. OnDisplayConnectionLost
 * keeps its callback in a static and installs WatchForLostConnection once as Qt's message handler,
 * chained to the previous one.
 */
#include "ui/shell/DisplayConnection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QList>
#include <QString>
#include <QThread>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ombrix {
namespace {

constexpr const char* kHeadlessHint =
    " To monitor without windows, run: ombrixview --headless (or unset DISPLAY and WAYLAND_DISPLAY).";

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Opens and closes an X connection through libxcb, which Qt's X plugin loads anyway;
// loaded here at run time so that the program does not link it. Empty on success.
std::string XProblem() {
    const std::string display = Env("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return {};  // cannot tell: Qt will try
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) return {};
    // xcb_connect returns a connection object even when it fails, so the error is read from that
    // object and the connection is disconnected in every case.
    void* connection = connect(display.c_str(), nullptr);
    const int error = hasError(connection);
    disconnect(connection);
    if (error == 0) return {};
    std::string reason = "the X display \"" + display + "\" cannot be opened";
    // Only the two codes named here get their own reason; any other nonzero code gets the general
    // one.
    switch (error) {
        case 6: reason += " (DISPLAY is not a display name)"; break;
        case 7: reason += " (it has no such screen)"; break;
        default: reason += " (no X server answers there, or it refused this user)"; break;
    }
    return reason;
}

bool WaylandPluginInstalled() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/");
    for (const char* name : {"libqwayland-generic.so", "libqwayland-egl.so"}) {
        if (QFileInfo::exists(folder + QLatin1String(name))) return true;
    }
    return false;
}

std::string WaylandProblem() {
    const std::string display = Env("WAYLAND_DISPLAY");
    if (display.empty()) return "WAYLAND_DISPLAY is not set";
    if (!WaylandPluginInstalled()) {
        return "the Wayland display \"" + display +
               "\" cannot be used: Qt's Wayland plugin (Debian package qt6-wayland) is not installed";
    }
    std::string path = display;
    // A relative name lives in the runtime folder, e.g. "wayland-0" becomes
    // "$XDG_RUNTIME_DIR/wayland-0".
    if (path.front() != '/') path = Env("XDG_RUNTIME_DIR") + "/" + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path as long as the buffer is refused.
    if (path.size() >= sizeof address.sun_path) return "the Wayland display \"" + display + "\" has too long a path";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket nothing can be told, so no problem is reported.
    if (fd < 0) return {};
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return {};
    return "the Wayland display \"" + display + "\" cannot be opened (no compositor listens at " + path + ")";
}

// The platforms Qt tries, in order.
QList<QByteArray> QtPlatforms() {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    // A user's choice may list several platforms, e.g. "wayland;xcb", tried in that order.
    if (!chosen.isEmpty()) return chosen.split(';');
    const QByteArray desktop = (qgetenv("XDG_CURRENT_DESKTOP") + qgetenv("XDG_SESSION_DESKTOP")).toLower();
    // Wayland comes first only in a Wayland session whose desktop names do not contain "gnome".
    if (qgetenv("XDG_SESSION_TYPE") == "wayland" && !desktop.contains("gnome")) return {"wayland", "xcb"};
    return {"xcb"};
}

QtMessageHandler g_previousHandler = nullptr;
std::function<void()>* g_onLost = nullptr;
std::atomic<bool> g_lost{false};

void WatchForLostConnection(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousHandler) g_previousHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(message));
    // Qt's X plugin says this and then calls exit(1) at once.
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke"))) return;
    // Only the main thread ends the run; reports from other threads are passed on and nothing
    // more.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    // exchange lets only the first report run the callback, even if Qt reports again.
    if (g_lost.exchange(true)) return;
    std::fprintf(stderr, "ombrixview: the display went away: ending the run.\n");
    if (g_onLost && *g_onLost) (*g_onLost)();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace

std::string DisplayProblem() {
    const bool chosen = !qgetenv("QT_QPA_PLATFORM").isEmpty();
    QList<QByteArray> platforms = QtPlatforms();
    // A Wayland display outside a Wayland session: Qt would not try it by itself.
    if (!chosen && !platforms.contains("wayland") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        platforms << "wayland";
    }
    std::string problems;
    for (const QByteArray& platform : platforms) {
        std::string problem;
        if (platform == "xcb") problem = XProblem();
        else if (platform.startsWith("wayland")) problem = WaylandProblem();
        if (problem.empty()) {
            // E.g. with {"wayland", "xcb"}, Wayland fails and X answers: QT_QPA_PLATFORM becomes
            // "xcb" so that Qt starts with the platform that works. A user's own choice is left as
            // it is.
            if (!chosen && platform != platforms.front()) qputenv("QT_QPA_PLATFORM", platform);
            return {};
        }
        // Each failed platform adds its reason, separated by "; ".
        problems += (problems.empty() ? "" : "; ") + problem;
    }
    return "ombrixview: no display for the windows: " + problems + "." + kHeadlessHint;
}

void OnDisplayConnectionLost(std::function<void()> onLost) {
    // The static keeps the callback alive for the handler's pointer; a later call replaces the
    // callback, but the handler is installed only once.
    static std::function<void()> stored;
    stored = std::move(onLost);
    g_onLost = &stored;
    if (!g_previousHandler) g_previousHandler = qInstallMessageHandler(WatchForLostConnection);
}

}  // namespace ombrix
