#include "widgets/CMeterBarCtrl.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QCoreApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ombrix {

namespace {

constexpr int kShadeStep = 51;

int Lighten(int part) { return part + kShadeStep <= 255 ? part + kShadeStep : part; }
int Darken(int part) { return part >= kShadeStep ? part - kShadeStep : part; }

int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The bar's edges are specified pixel for pixel in the convention of the original line
// drawing: a segment includes its first point and excludes its last. QPainter's lines
// include both ends and depend on the pen, so the segments are laid down as 1-pixel
// rectangles instead. Every segment here is horizontal or vertical.
void Segment(QPainter& p, const QColor& c, QPoint a, QPoint b) {
    if (a == b) return;
    if (a.y() == b.y()) {
        const int x0 = a.x() < b.x() ? a.x() : b.x() + 1;
        const int x1 = a.x() < b.x() ? b.x() - 1 : a.x();
        p.fillRect(QRect(QPoint(x0, a.y()), QPoint(x1, a.y())), c);
    } else if (a.x() == b.x()) {
        const int y0 = a.y() < b.y() ? a.y() : b.y() + 1;
        const int y1 = a.y() < b.y() ? b.y() - 1 : a.y();
        p.fillRect(QRect(QPoint(a.x(), y0), QPoint(a.x(), y1)), c);
    }
}

void Polyline(QPainter& p, const QColor& c, std::initializer_list<QPoint> points) {
    const QPoint* prev = nullptr;
    for (const QPoint& pt : points) {
        if (prev) Segment(p, c, *prev, pt);
        prev = &pt;
    }
}

void Dot(QPainter& p, const QColor& c, QPoint pt) { p.fillRect(QRect(pt, QSize(1, 1)), c); }

// Offset of `pos` along an extent of `length` pixels for the range [lo, hi], truncated.
int Scale(int pos, int lo, int hi, int length) {
    if (hi <= lo) return 0;
    return static_cast<int>(static_cast<std::int64_t>(pos - lo) * length / (hi - lo));
}

}  // namespace

// One 100 ms timer for every bar that glides or holds a peak: a window of a dozen bars
// wakes the program once per tick rather than a dozen times, and its bars repaint in
// the same pass. A bar joins when it needs ticks and leaves once it is settled.
class MeterBarTicker : public QObject {
public:
    static MeterBarTicker& Instance() {
        // Owned by the application object, so its timer ends with the event loop's owner.
        static QPointer<MeterBarTicker> instance;
        if (!instance) instance = new MeterBarTicker(QCoreApplication::instance());
        return *instance;
    }

    void Join(CMeterBarCtrl* bar) {
        if (Has(bar)) return;
        bars_.push_back(bar);
        if (!timer_.isActive()) timer_.start();
    }
    void Leave(CMeterBarCtrl* bar) {
        bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
        if (bars_.empty()) timer_.stop();
    }
    bool Has(const CMeterBarCtrl* bar) const {
        return std::find(bars_.begin(), bars_.end(), bar) != bars_.end();
    }

private:
    explicit MeterBarTicker(QObject* parent) : QObject(parent) {
        timer_.setInterval(CMeterBarCtrl::kTickMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // A bar may leave (settled) during its tick: walk a copy.
            const std::vector<CMeterBarCtrl*> ticking = bars_;
            for (CMeterBarCtrl* bar : ticking) {
                if (Has(bar)) bar->OnTimer();
            }
        });
    }

    QTimer timer_;
    std::vector<CMeterBarCtrl*> bars_;
};

QColor LightenColor(const QColor& c) {
    return QColor(Lighten(c.red()), Lighten(c.green()), Lighten(c.blue()));
}

QColor DarkenColor(const QColor& c) {
    return QColor(Darken(c.red()), Darken(c.green()), Darken(c.blue()));
}

MeterBarShades DeriveMeterBarShades(const QColor& base, const QColor& deepShadow,
                                    const QColor& shadow) {
    MeterBarShades s;
    s.base = QColor(base.red(), base.green(), base.blue());
    s.light1 = LightenColor(s.base);
    s.light2 = LightenColor(s.light1);
    s.light3 = LightenColor(s.light2);
    s.dark1 = DarkenColor(s.base);
    s.dark2 = DarkenColor(s.dark1);
    s.deepShadow = QColor(deepShadow.rgb());
    s.shadow = QColor(shadow.rgb());
    s.middleShadow = QColor(shadow.red() + FloorHalf(deepShadow.red() - shadow.red()),
                            shadow.green() + FloorHalf(deepShadow.green() - shadow.green()),
                            shadow.blue() + FloorHalf(deepShadow.blue() - shadow.blue()));
    return s;
}

CMeterBarCtrl::CMeterBarCtrl(QWidget* parent) : QProgressBar(parent) {
    // Render fills every pixel: a tick repaints the bar alone, not the frame around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setTextVisible(false);
    QProgressBar::setValue(minimum());
    textColour_ = palette().color(QPalette::HighlightedText);
    baseColour_ = palette().color(QPalette::Highlight);
    UpdateShades();
}

CMeterBarCtrl::~CMeterBarCtrl() { StopTick(); }

bool CMeterBarCtrl::TickRunning() const { return ticking_; }

void CMeterBarCtrl::StartTick() {
    MeterBarTicker::Instance().Join(this);
    ticking_ = true;
}

void CMeterBarCtrl::StopTick() {
    if (!ticking_) return;
    ticking_ = false;
    if (QCoreApplication::instance()) MeterBarTicker::Instance().Leave(this);
}

void CMeterBarCtrl::SetSmooth(bool on) {
    smooth_ = on;
    if (on) {
        update();
        StartTick();
    } else {
        StopTick();
        // Without the glide nothing else would move the drawn end: show the target at once.
        shown_ = TargetPos();
        update();
    }
}

void CMeterBarCtrl::SetPeakMarker(bool on) { peakMarker_ = on; }

void CMeterBarCtrl::SetPeakHold(int ticks) {
    peakHold_ = ticks;
    holdCounter_ = ticks + 1;
}

void CMeterBarCtrl::SetBarColor(const QColor& colour) {
    baseColour_ = colour;
    baseFromPalette_ = false;
    UpdateShades();
    repaint();
}

void CMeterBarCtrl::SetTextColor(const QColor& colour) {
    textColour_ = colour;
    textFromPalette_ = false;
    update();
}

void CMeterBarCtrl::SetText(const QString& text) {
    // The tick sleeps while the bar is settled, so a new text asks for its own repaint.
    if (text == text_) return;
    text_ = text;
    update();
}

void CMeterBarCtrl::SetPos(int pos) {
    const int clamped = pos < minimum() ? minimum() : (pos > maximum() ? maximum() : pos);
    QProgressBar::setValue(clamped);
    if (!smooth_ && shown_ != clamped) {
        shown_ = clamped;
        update();
    }
    // A position that leaves the bar settled (the same one, once a second with no traffic)
    // does not wake the tick.
    if ((smooth_ || (peakMarker_ && peakHold_ > 0)) && !Settled()) StartTick();
}

void CMeterBarCtrl::SetRange(int minimum, int maximum) {
    const int target = TargetPos();
    setRange(minimum, maximum);
    // QProgressBar resets an out-of-range value to minimum - 1; keep it inside instead.
    const int lo = this->minimum();
    const int hi = this->maximum();
    QProgressBar::setValue(target < lo ? lo : (target > hi ? hi : target));
    if (smooth_) StartTick();
    update();  // the same position is drawn at another length on the new scale
}

void CMeterBarCtrl::Tick() {
    const int target = TargetPos();
    if (smooth_ && shown_ != target) {
        const int gap = target > shown_ ? target - shown_ : shown_ - target;
        const int step = gap / 5 >= 2 ? gap / 5 : 1;
        shown_ = target > shown_ ? shown_ + step : shown_ - step;
    }
    if (peakMarker_) {
        if (shown_ > peak_) {
            peak_ = shown_;
            holdCounter_ = peakHold_ + 1;
        }
        if (holdCounter_ < 2) {
            if (peakHold_ != 0) peak_ = shown_;
            holdCounter_ = peakHold_ + 1;
        } else {
            --holdCounter_;
        }
    }
}

bool CMeterBarCtrl::Settled() const {
    if (smooth_ && shown_ != TargetPos()) return false;
    if (!peakMarker_) return true;
    // A marker above the bar waits for its hold to run out; without a hold it never drops.
    return peak_ == shown_ || (peak_ > shown_ && peakHold_ == 0);
}

void CMeterBarCtrl::OnTimer() {
    const int shownBefore = shown_;
    const int peakBefore = peak_;
    Tick();
    if (shown_ != shownBefore || peak_ != peakBefore) update();
    // A settled bar draws the same picture at every tick: sleep until SetPos wakes it, so
    // that a window full of idle bars costs nothing between its updates.
    if (Settled()) StopTick();
}

void CMeterBarCtrl::UpdateShades() {
    const QPalette& pal = palette();
    shades_ = DeriveMeterBarShades(baseColour_, pal.color(QPalette::Shadow),
                                   pal.color(QPalette::Dark));
}

void CMeterBarCtrl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        if (baseFromPalette_) baseColour_ = palette().color(QPalette::Highlight);
        if (textFromPalette_) textColour_ = palette().color(QPalette::HighlightedText);
        UpdateShades();
    }
    QProgressBar::changeEvent(event);
}

void CMeterBarCtrl::paintEvent(QPaintEvent*) {
    // Qt paints into the window's back buffer already, so drawing here does not flicker.
    QPainter p(this);
    Render(p);
}

void CMeterBarCtrl::Render(QPainter& p) const {
    const int w = width();
    const int h = height();
    const int lo = minimum();
    const int hi = maximum();
    p.fillRect(QRect(0, 0, w, h), palette().color(QPalette::Button));

    auto inRange = [lo, hi](int v) { return v < lo ? lo : (v > hi ? hi : v); };
    const int shown = inRange(shown_);
    const int peak = inRange(peak_);

    if (orientation() == Qt::Horizontal) {
        const int end = Scale(shown, lo, hi, w);
        p.fillRect(QRect(0, 0, end, h), shades_.light3);
        DrawHorizontalBar(p, 0, end, 0, h);
        if (peakMarker_) {
            const int x = Scale(peak, lo, hi, w);
            p.fillRect(QRect(x, 0, 2, h), shades_.light3);
            DrawHorizontalBar(p, x, x + 2, 0, h);
        }
    } else {
        const int top = h - Scale(shown, lo, hi, h);
        p.fillRect(QRect(0, top, w, h - top), shades_.light3);
        DrawVerticalBar(p, 0, w, top, h);
        if (peakMarker_) {
            const int y = h - Scale(peak, lo, hi, h);
            p.fillRect(QRect(0, y - 2, w, 2), shades_.light3);
            DrawVerticalBar(p, 0, w, y - 2, y);
        }
    }
    if (!text_.isEmpty()) DrawText(p);
}

void CMeterBarCtrl::DrawHorizontalBar(QPainter& p, int L, int E, int T, int B) const {
    if (L == E) return;
    const MeterBarShades& s = shades_;
    Polyline(p, s.light1, {{L + 2, B - 4}, {E - 2, B - 4}});
    Polyline(p, s.light1, {{L + 2, T + 2}, {E - 2, T + 2}});
    Dot(p, s.light1, {L + 1, B - 3});
    Dot(p, s.light1, {L + 1, T + 1});

    Polyline(p, s.light2, {{L + 2, B - 5}, {E - 3, B - 5}, {E - 3, T + 3}, {L + 1, T + 3}});
    Dot(p, s.light2, {L + 1, B - 4});
    Dot(p, s.light2, {L + 1, T + 2});

    Polyline(p, s.base, {{L, B - 1}, {L, T}, {L + 2, T}});
    Polyline(p, s.base, {{L + 2, B - 3}, {E - 2, B - 3}});
    Polyline(p, s.base, {{L + 2, T + 1}, {E - 1, T + 1}});
    Dot(p, s.base, {L + 1, B - 2});

    Polyline(p, s.dark1, {{L + 2, B - 2}, {E - 2, B - 2}, {E - 2, T + 1}});
    Polyline(p, s.dark1, {{L + 2, T}, {E, T}});
    Dot(p, s.dark1, {L + 1, B - 1});

    Polyline(p, s.dark2, {{L + 2, B - 1}, {E - 1, B - 1}, {E - 1, T}});
    Polyline(p, s.middleShadow, {{E, T}, {E, B}});
    Polyline(p, s.shadow, {{E + 1, T}, {E + 1, B}});
}

void CMeterBarCtrl::DrawVerticalBar(QPainter& p, int L, int R, int T, int B) const {
    if (T == B) return;
    const MeterBarShades& s = shades_;
    if (B - T < 4) {
        // A rectangle outlined by the pen inside its bounds: base inside, dark 1 around.
        const QRect r(QPoint(L, T), QPoint(R - 1, B - 1));
        p.fillRect(r, s.dark1);
        if (r.width() > 2 && r.height() > 2) p.fillRect(r.adjusted(1, 1, -1, -1), s.base);
        return;
    }
    const int T1 = T + 1;
    Polyline(p, s.base, {{L, T1}, {L, T}, {R, T}});
    Polyline(p, s.base, {{L + 1, B - 2}, {L + 1, T1}});
    Polyline(p, s.base, {{R - 3, B - 3}, {R - 3, T1}});
    Dot(p, s.base, {R - 2, T1});

    Polyline(p, s.light1, {{L + 2, B - 3}, {L + 2, T1}});
    Polyline(p, s.light1, {{R - 4, B - 3}, {R - 4, T1}});
    Dot(p, s.light1, {L + 1, T1});
    Dot(p, s.light1, {R - 3, T1});

    Polyline(p, s.light2, {{L + 3, B - 3}, {L + 3, T1}});
    Polyline(p, s.light2, {{R - 5, B - 3}, {R - 5, T1}});
    Dot(p, s.light2, {L + 2, T1});
    Dot(p, s.light2, {R - 4, T1});

    Polyline(p, s.dark1, {{L, B - 1}, {L, T1}});
    Polyline(p, s.dark1, {{L + 2, B - 2}, {R - 2, B - 2}, {R - 2, T1}});
    Dot(p, s.dark1, {R - 1, T1});

    Polyline(p, s.dark2, {{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T1}});
}

void CMeterBarCtrl::DrawText(QPainter& p) const {
    // Measured with the control's own font, before the large font is chosen.
    const QFontMetrics measure(font());
    const int tw = measure.horizontalAdvance(text_);
    const int th = measure.height();
    const bool vertical = orientation() == Qt::Vertical;

    QFont big(QStringLiteral("System"));
    big.setWeight(QFont::Normal);
    const int size = vertical ? width() : height();
    big.setPixelSize(size > 0 ? size : 1);
    if (vertical) FitAcrossAndAlong(big, width(), height());
    const QFontMetrics bigMetrics(big);

    // The text crosses the bar's end: over the fill and over the trough it takes the
    // colour that reads on each (the chosen colour where that reads, else black or white).
    const int lo = minimum();
    const int hi = maximum();
    const int shown = shown_ < lo ? lo : (shown_ > hi ? hi : shown_);
    QRect filled, trough;
    if (!vertical) {
        const int end = Scale(shown, lo, hi, width());
        filled = QRect(0, 0, end, height());
        trough = QRect(end, 0, width() - end, height());
    } else {
        const int top = height() - Scale(shown, lo, hi, height());
        filled = QRect(0, top, width(), height() - top);
        trough = QRect(0, 0, width(), top);
    }
    const struct {
        QRect area;
        QColor colour;
    } parts[] = {{filled, ReadableTextColor(textColour_, shades_.light3)},
                 {trough, ReadableTextColor(textColour_, palette().color(QPalette::Button))}};

    const int left = 0, top = 0, right = width(), bottom = height();
    for (const auto& part : parts) {
        if (part.area.isEmpty()) continue;
        p.save();
        p.setClipRect(part.area);
        p.setFont(big);
        p.setPen(part.colour);
        p.setBackgroundMode(Qt::TransparentMode);
        if (!vertical) {
            const int x = tw + (right - tw - left) / 2;
            p.drawText(x, top + bigMetrics.ascent(), text_);
        } else {
            // (x, y) is where the text starts; it reads upwards with the tops of its glyphs
            // towards the left edge. A start that would carry the text past either end of
            // the bar moves just far enough to keep it inside.
            const int length = bigMetrics.horizontalAdvance(text_);
            const int y = std::clamp(th + (bottom - th - top) / 2, std::min(top + kTextInset + length, bottom - kTextInset),
                                     bottom - kTextInset);
            p.translate(left, y);
            p.rotate(-90);
            p.drawText(0, bigMetrics.ascent(), text_);
        }
        p.restore();
    }
}

void CMeterBarCtrl::FitAcrossAndAlong(QFont& font, int across, int along) const {
    // A font's height here is its whole line (ascent and descent), as tall as the bar is
    // wide; the text then shrinks further, if need be, to fit the bar's length.
    const int lineRoom = std::max(1, across);
    const int lengthRoom = std::max(1, along - 2 * kTextInset);
    for (int pixels = font.pixelSize(); pixels > 1; --pixels) {
        const QFontMetrics m(font);
        if (m.height() <= lineRoom && m.horizontalAdvance(text_) <= lengthRoom) return;
        font.setPixelSize(pixels - 1);
    }
}

double ContrastRatio(const QColor& a, const QColor& b) {
    // Relative luminance of sRGB colours, as accessibility guidelines define it.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColor(const QColor& wanted, const QColor& background) {
    if (ContrastRatio(wanted, background) >= kReadableContrast) return wanted;
    const QColor black(0, 0, 0), white(255, 255, 255);
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

}  // namespace ombrix
