#include "ui/history/HistoryWindow.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

#include "common/MessageBox.h"
#include "store/StoreError.h"
#include "ui/core/UiText.h"

namespace ombrix::history {

bool RunGuarded(MessageBoxAsker& box, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const StoreError& e) {
        box.Notify(e.what(), Str(26).toStdString());
        return false;
    }
}

bool OpenHttp(const QString& address) {
    const QUrl url(QStringLiteral("http://") + address, QUrl::TolerantMode);
    // The prefix fixes the scheme; a text that makes no valid http address is not opened.
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

QPushButton* NewFlatButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    const QColor face = button->palette().color(QPalette::Button);
    const QColor hover(std::min(face.red() + 0x1E, 255), std::min(face.green() + 0x1E, 255),
                       std::min(face.blue() + 0x1E, 255));
    button->setFlat(true);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; padding: 3px 10px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(face.name(), face.darker(160).name(), hover.name()));
    return button;
}

QIcon VisitedSitesIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        // A page with a folded corner.
        QPainterPath page;
        page.moveTo(s * 0.12, s * 0.04);
        page.lineTo(s * 0.66, s * 0.04);
        page.lineTo(s * 0.88, s * 0.26);
        page.lineTo(s * 0.88, s * 0.96);
        page.lineTo(s * 0.12, s * 0.96);
        page.closeSubpath();
        p.setPen(QPen(QColor(90, 90, 90), s / 16));
        p.setBrush(Qt::white);
        p.drawPath(page);
        // A globe over it.
        const QRectF globe(s * 0.30, s * 0.38, s * 0.52, s * 0.52);
        p.setBrush(QColor(40, 120, 210));
        p.setPen(QPen(QColor(20, 70, 140), s / 20));
        p.drawEllipse(globe);
        p.setPen(QPen(QColor(170, 220, 255), s / 24));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(globe.adjusted(s * 0.14, 0, -s * 0.14, 0));
        p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace ombrix::history
