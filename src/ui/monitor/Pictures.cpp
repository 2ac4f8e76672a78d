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
    return {};
}

namespace {

QPixmap Render(const QString& path, int size, qreal ratio) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size <= 0) return {};
    const int pixels = qRound(size * ratio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
    }
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QPixmap PicturePixmap(Picture picture, int size) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    return Render(PicturePath(picture), size, ratio);
}

QIcon PictureIcon(Picture picture) {
    QIcon icon;
    const QString path = PicturePath(picture);
    for (int size : {16, 20, 22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = Render(path, size, 1.0);
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ombrix
