#pragma once
// The program's pictures (icons and bitmaps), drawn as SVG and rendered at the size asked
// for, so the tray icon stays sharp at 16 to 24 pixels and the menu images at any scale.
//
// Thread: UI thread (rendering uses QPainter on pixmaps).

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ombrix {

enum class Picture {
    ProgramIcon,    // icon 204: windows, tray
    AboutIcon,      // icon 178: the about box
    StartTime,      // bitmap 165: beside the run's start time
    Clock,          // bitmap 167: beside the clock
    InternetUsage,  // bitmap 193: beside the internet download usage bar
    MenuExit,       // bitmap 182
    MenuTools,      // bitmap 183
    MenuNetInfo,    // bitmap 184
    MenuDetail,     // bitmap 185
    MenuStatusBar,  // bitmap 186
    MenuMonitor,    // bitmap 188
    MenuStop,       // bitmap 189: a chart with a red stop sign
    MenuStart,      // bitmap 195: a chart with a red play sign
};

// The resource path of the picture's SVG.
QString PicturePath(Picture picture);
// The picture rendered into a square of `size` logical pixels (for the screen's pixel
// ratio); a null pixmap when the resource is missing.
QPixmap PicturePixmap(Picture picture, int size);
// An icon with the picture rendered at the usual icon sizes (16 to 256 pixels).
QIcon PictureIcon(Picture picture);

}  // namespace ombrix
