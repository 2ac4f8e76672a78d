#pragma once
// The tray's popup menu: its items, texts, images and order, as data (TrayMenuEntries)
// and as a QMenu built from them. The first item is labelled at each opening by whether
// monitoring runs.
//
// Thread: UI thread only.

#include <QString>

#include <optional>
#include <vector>

#include "ui/monitor/Pictures.h"

class QMenu;
class QWidget;

namespace ombrix {

// The menu's command identifiers.
namespace command {
constexpr int kStartStop = 32785;
constexpr int kMonitorView = 32786;
constexpr int kDetailView = 32787;
constexpr int kStatusBar = 32790;
constexpr int kExternalIpList = 32777;
constexpr int kVisitedSites = 32796;
constexpr int kViolationList = 32776;
constexpr int kStatisticsView = 32792;
constexpr int kNetworkTools = 32784;
constexpr int kNetworkInfo = 32791;
constexpr int kOperationInfo = 32781;
constexpr int kMonitorPolicy = 32782;
constexpr int kIpInfo = 32783;
constexpr int kDbPolicy = 32789;
constexpr int kHelp = 32797;
constexpr int kAbout = 32780;
constexpr int kExit = 32788;
}  // namespace command

struct TrayMenuEntry {
    enum Kind { Item, Separator, SubmenuBegin, SubmenuEnd };
    Kind kind = Item;
    int id = 0;                     // Item only
    QString text;                   // Item and SubmenuBegin; the part after "\t" is right-aligned
    std::optional<Picture> image;   // Item only
};

// The entries in menu order for the current state of monitoring.
std::vector<TrayMenuEntry> TrayMenuEntries(bool monitoringActive);

// A menu of the entries; each item's QAction carries its command id as data().toInt() and
// the object name "command<id>". The caller owns the menu.
QMenu* BuildTrayMenu(const std::vector<TrayMenuEntry>& entries, QWidget* parent);

}  // namespace ombrix
