/*
 * Maps each Picture to an SVG resource path and renders it with QSvgRenderer into square,
 * transparent, antialiased pixmaps. PicturePixmap renders once at the application's device pixel
 * ratio, and PictureIcon renders one parsed SVG at nine fixed sizes at ratio 1.
 */
#include "ui/monitor/Pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace ombrix {

QString PicturePath(Picture picture) {
    switch (picture) {
        case Picture::ProgramIcon:
        case Picture::AboutIcon: return QStringLiteral(":/ombrix/icons/ombrixview.svg");
        case Picture::StartTime: return QStringLiteral(":/ombrix/icons/start-time.svg");
        case Picture::Clock: return QStringLiteral(":/ombrix/icons/clock.svg");
        case Picture::InternetUsage: return QStringLiteral(":/ombrix/icons/internet-usage.svg");
        case Picture::MenuExit: return QStringLiteral(":/ombrix/icons/menu-exit.svg");
        case Picture::MenuTools: return QStringLiteral(":/ombrix/icons/menu-tools.svg");
        case Picture::MenuNetInfo: return QStringLiteral(":/ombrix/icons/menu-netinfo.svg");
        case Picture::MenuDetail: return QStringLiteral(":/ombrix/icons/menu-detail.svg");
        case Picture::MenuStatusBar: return QStringLiteral(":/ombrix/icons/menu-statusbar.svg");
        case Picture::MenuMonitor: return QStringLiteral(":/ombrix/icons/menu-monitor.svg");
        case Picture::MenuStop: return QStringLiteral(":/ombrix/icons/menu-stop.svg");
        case Picture::MenuStart: return QStringLiteral(":/ombrix/icons/menu-start.svg");
    }
    // Reached only for a value outside the enum; the empty path leaves the renderer invalid, so
    // the rendering functions return null pixmaps.
    return {};
}

namespace {

QPixmap Render(QSvgRenderer& renderer, int size, qreal ratio) {
    if (!renderer.isValid() || size <= 0) return {};
    // A size of 16 at ratio 2 gives a 32 by 32 pixmap; setting the ratio afterwards makes it draw
    // at 16 logical pixels.
    const int pixels = qRound(size * ratio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that painting ends before the pixmap is changed
        // and returned.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QPixmap PicturePixmap(Picture picture, int size) {
    // Without an application object the ratio falls back to 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QSvgRenderer renderer(PicturePath(picture));
    return Render(renderer, size, ratio);
}

QIcon PictureIcon(Picture picture) {
    QIcon icon;
    // One parse of the SVG for all the sizes.
    QSvgRenderer renderer(PicturePath(picture));
    for (int size : {16, 20, 22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = Render(renderer, size, 1.0);
        // An invalid SVG gives null pixmaps, which are skipped, so a missing resource yields an
        // empty icon.
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ombrix
