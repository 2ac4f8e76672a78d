#pragma once
// CMeterBarCtrl: a progress bar that draws itself as a rounded, shaded bar in one base
// colour, glides its end towards the target position, keeps an optional peak marker at the
// highest recent value for a while and writes an optional text over the bar (rotated to
// read upwards for a vertical bar, and made as small as it takes to stay inside it).
//
// The QProgressBar base keeps the range, the target position (value()) and the orientation.
// Unlike QProgressBar::setValue, SetPos clamps an out-of-range position to the range.
// Use SetRange rather than setRange: it keeps the target inside the new range.
//
// Thread: UI thread only. The 100 ms tick comes from one timer shared by all bars. SetPos
// (when smooth is on or the peak marker holds), SetRange and SetSmooth(true) start a bar's
// ticks, and they stop once the bar is settled: the drawn end has reached the target and
// the peak marker sits on the bar (or holds without a time limit). Each tick repaints only
// when the drawn end or the marker moved; a new text or colour repaints at once.

#include <QColor>
#include <QProgressBar>
#include <QString>

class QFont;
class QPainter;

namespace ombrix {

// The colours derived from one base colour, from the lightest to the darkest, plus the
// three shadow tones drawn beyond the end of a horizontal bar.
struct MeterBarShades {
    QColor light1, light2, light3;
    QColor base;
    QColor dark1, dark2;
    QColor deepShadow, shadow, middleShadow;
};

// lighten: +51 to each of red, green, blue that stays at or below 255; darken: -51 from each
// part that is 51 or more. The other parts stay unchanged.
QColor LightenColor(const QColor& c);
QColor DarkenColor(const QColor& c);
// `deepShadow` and `shadow` are the 3D dark shadow and button shadow tones of the palette;
// middle shadow is shadow + (deep - shadow) / 2 per part, rounded towards minus infinity.
MeterBarShades DeriveMeterBarShades(const QColor& base, const QColor& deepShadow,
                                    const QColor& shadow);

// Contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);
// The contrast a text needs to be readable (the usual accessibility threshold).
inline constexpr double kReadableContrast = 4.5;
// `wanted` when it reads on `background`, else black or white, whichever reads better.
QColor ReadableTextColor(const QColor& wanted, const QColor& background);

class CMeterBarCtrl : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;

    explicit CMeterBarCtrl(QWidget* parent = nullptr);
    ~CMeterBarCtrl() override;

    // on: repaint and start the tick; off: stop the tick, show the target at once, repaint.
    void SetSmooth(bool on);
    void SetPeakMarker(bool on);
    // Ticks that the peak marker stays before it drops; the hold counter restarts at ticks + 1.
    void SetPeakHold(int ticks);
    // Sets the base colour, derives the shades and repaints at once.
    void SetBarColor(const QColor& colour);
    void SetTextColor(const QColor& colour);
    void SetText(const QString& text);
    // Sets the target position clamped to the range, then starts the tick when smooth is
    // on or the peak marker holds, unless the bar is settled at the new position.
    void SetPos(int pos);
    // Sets the range and clamps the target into it.
    void SetRange(int minimum, int maximum);

    // One step of the 100 ms tick: glide and peak hold. Public so that an owner or a test
    // can drive the state machine without waiting for the timer; does not repaint.
    void Tick();

    int TargetPos() const { return value() < minimum() ? minimum() : value(); }
    int ShownPos() const { return shown_; }
    int PeakPos() const { return peak_; }
    int HoldCounter() const { return holdCounter_; }
    int PeakHold() const { return peakHold_; }
    bool Smooth() const { return smooth_; }
    bool PeakMarker() const { return peakMarker_; }
    bool TickRunning() const;
    const MeterBarShades& Shades() const { return shades_; }
    const QString& Text() const { return text_; }
    QColor TextColor() const { return textColour_; }

    // Draws the whole bar, every pixel of it, into `target` (the size of the client area).
    void Render(QPainter& target) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class MeterBarTicker;
    void OnTimer();
    void StartTick();
    void StopTick();
    bool Settled() const;
    void UpdateShades();
    void DrawHorizontalBar(QPainter& p, int left, int end, int top, int bottom) const;
    void DrawVerticalBar(QPainter& p, int left, int right, int top, int bottom) const;
    void DrawText(QPainter& p) const;
    // Shrinks `font` until a line of it fits `across` pixels and the text fits `along`
    // pixels less the insets at both ends.
    void FitAcrossAndAlong(QFont& font, int across, int along) const;
    static constexpr int kTextInset = 2;  // pixels kept free at each end of a vertical bar

    bool ticking_ = false;  // joined the shared ticker
    int shown_ = 0;
    bool smooth_ = true;
    bool peakMarker_ = false;
    int peak_ = 0;
    int peakHold_ = 0;
    int holdCounter_ = 0;
    QString text_;
    QColor textColour_;
    QColor baseColour_;
    bool baseFromPalette_ = true;
    bool textFromPalette_ = true;
    MeterBarShades shades_;
};

}  // namespace ombrix
