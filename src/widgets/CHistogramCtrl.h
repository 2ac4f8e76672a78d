#pragma once
// CHistogramCtrl: a scrolling bar histogram. Each AddValue moves the picture 4 pixels to the
// left and draws the new value as a 2-pixel bright green bar at the right, over a black
// background hatched with dark green horizontal lines.
//
// The control keeps an off-screen picture of its client area (inside the sunken double
// edge); painting only copies it. Thread: UI thread only.

#include <QImage>
#include <QRect>
#include <QWidget>

namespace ombrix {

class CHistogramCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 100;
    static constexpr int kEdge = 3;          // static edge (1) + client edge (2)
    static constexpr int kScrollStep = 4;    // pixels per value
    static constexpr int kBarWidth = 2;
    static constexpr int kHatchSpacing = 8;  // one hatch line every 8 rows

    explicit CHistogramCtrl(QWidget* parent = nullptr);
    // Creates the control as a visible child of `parent` over `rect` (in parent coordinates).
    CHistogramCtrl(const QRect& rect, QWidget* parent);

    // Stores the range, creates the picture when it does not exist yet, fills it with the
    // background and repaints.
    void SetRange(int minimum, int maximum);
    // Clamps `value` to the range, makes it the current value, scrolls the picture and
    // draws the bar; returns the previous current value.
    int AddValue(int value);

    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int CurrentValue() const { return current_; }
    // The client area inside the edges, in widget coordinates.
    QRect ClientRect() const;
    // The off-screen picture (client-area sized; null before the first SetRange/AddValue).
    const QImage& Picture() const { return picture_; }

    static QColor BackgroundColor() { return QColor(0, 0, 0); }
    static QColor HatchColor() { return QColor(0, 128, 0); }
    static QColor BarColor() { return QColor(0, 255, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnsurePicture();
    void FillBackground(const QRect& area);

    int minimum_ = 0;
    int maximum_ = 100;
    int current_ = 0;
    QImage picture_;
};

}  // namespace ombrix
