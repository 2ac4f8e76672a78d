/*
 * Keeps an off-screen image of the client area and only copies it to the screen when painting. The
 * image is created lazily by SetRange or AddValue, which go through EnsurePicture. paintEvent and
 * resizeEvent resize it only once it exists. AddValue shifts the image left, refills the freed
 * strip with background and hatch, and draws the new bar. Resizing keeps the old pixels anchored
 * bottom-right. SetRange on an existing image wipes all earlier bars.
 */
#include "widgets/CHistogramCtrl.h"

#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

#include <cstdint>

namespace ombrix {

CHistogramCtrl::CHistogramCtrl(QWidget* parent) : QWidget(parent) {
    setProperty("controlId", kControlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CHistogramCtrl::CHistogramCtrl(const QRect& rect, QWidget* parent) : CHistogramCtrl(parent) {
    setGeometry(rect);
    show();
}

QRect CHistogramCtrl::ClientRect() const {
    return rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
}

void CHistogramCtrl::FillBackground(const QRect& area) {
    QPainter p(&picture_);
    p.fillRect(area, BackgroundColor());
    // The hatch is anchored to the picture, not to the area, so refilled columns continue
    // the lines of the columns that scrolled in beside them.
    const int first = area.top() + (kHatchSpacing - 1 - area.top() % kHatchSpacing) % kHatchSpacing;
    for (int y = first; y <= area.bottom(); y += kHatchSpacing)
        p.fillRect(QRect(area.left(), y, area.width(), 1), HatchColor());
}

void CHistogramCtrl::EnsurePicture() {
    // A client rectangle smaller than the edges has a negative size and is clamped to zero here.
    const QSize size = ClientRect().size().expandedTo(QSize(0, 0));
    if (!picture_.isNull() && picture_.size() == size) return;
    QImage old = picture_;
    // The image is kept at least 1x1 so it is never null once created.
    picture_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    FillBackground(picture_.rect());
    if (!old.isNull()) {
        // Keep the history when the control is resized: the newest bars stay at the right.
        QPainter p(&picture_);
        // Negative offsets happen when the control shrinks: the left and top of the old image are
        // cut off.
        p.drawImage(picture_.width() - old.width(), picture_.height() - old.height(), old);
    }
}

void CHistogramCtrl::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    const bool existed = !picture_.isNull();
    EnsurePicture();
    // EnsurePicture fills only a newly created image, so an existing one is refilled here to drop
    // bars drawn for the old range.
    if (existed) FillBackground(picture_.rect());
    update();
}

int CHistogramCtrl::AddValue(int value) {
    // Clamping first means barHeight below stays within 0..h.
    if (value > maximum_) value = maximum_;
    if (value < minimum_) value = minimum_;
    const int previous = current_;
    current_ = value;

    EnsurePicture();
    const int w = picture_.width();
    const int h = picture_.height();
    {
        QPainter p(&picture_);
        // Drawing from a copy prevents the painter from reading pixels it has already overwritten
        // in the same image.
        p.drawImage(QPoint(-kScrollStep, 0), picture_.copy());
    }
    FillBackground(QRect(w - kScrollStep, 0, kScrollStep, h));
    const int span = maximum_ - minimum_;
    // The product is formed in 64 bits so large ranges cannot overflow int. With range 0..100, h =
    // 50 and value 30, the bar is 30 * 50 / 100 = 15 rows.
    const int barHeight =
        span > 0 ? static_cast<int>(static_cast<std::int64_t>(value - minimum_) * h / span) : 0;
    if (barHeight > 0) {
        QPainter p(&picture_);
        // The bar fills 2 of the 4 new columns, leaving a 2-pixel gap of hatch before the next
        // bar.
        p.fillRect(QRect(w - kScrollStep, h - barHeight, kBarWidth, barHeight), BarColor());
    }
    update();
    return previous;
}

void CHistogramCtrl::resizeEvent(QResizeEvent*) {
    if (!picture_.isNull()) EnsurePicture();
    update();
}

void CHistogramCtrl::paintEvent(QPaintEvent*) {
    if (!picture_.isNull()) EnsurePicture();  // a hidden control gets its resize late
    QPainter p(this);
    const QPalette& pal = palette();
    // Static edge outside, sunken client edge inside.
    qDrawShadeRect(&p, rect(), pal, true, 1, 0);
    qDrawWinPanel(&p, rect().adjusted(1, 1, -1, -1), pal, true);
    const QRect client = ClientRect();
    if (picture_.isNull())
        p.fillRect(client, pal.color(QPalette::Window));
    else
        p.drawImage(client.topLeft(), picture_);
}

}  // namespace ombrix
