/*
 * Lays out and paints a chart of groups of per-series values with QPainter. Layout turns the
 * client size into a ChartLayout (font heights, plot area, legend box, tick spacing and the width
 * of each group's slot), and Draw computes it once and hands it to each drawing step in turn:
 * white framed background, title, legend, axis lines, axis titles, tick marks with labels, then
 * the line graph. A ChartGroup holds series–value pairs, and the series count used by the legend
 * and the line graph is the largest value count of any added group. Create resets every setting,
 * while Clear drops only groups, legend and colours.
 */
#include "widgets/ChartControl.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace ombrix {

namespace {

// Bold Arial at a pixel height held to at least 1, so a tiny layout still gets a usable font.
QFont ChartFont(int pixelHeight) {
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(std::max(1, pixelHeight));
    return f;
}

// Text is centred by character count times this average width, an estimate rather than the
// measured advance.
int AverageCharWidth(const QFont& f) { return QFontMetrics(f).averageCharWidth(); }

// Writes `text` with the top of its line at y, as the original text output places it.
void TextAt(QPainter& p, int x, int y, const QString& text) {
    // drawText places the baseline, so adding the ascent puts the top of the line at y.
    p.drawText(x, y + QFontMetrics(p.font()).ascent(), text);
}

// Text that reads upwards, the tops of its glyphs towards x, starting at y.
void TextUpwards(QPainter& p, int x, int y, const QString& text) {
    // The save and restore keep the translation and rotation from reaching later drawing.
    p.save();
    p.translate(x, y);
    p.rotate(-90);
    TextAt(p, 0, 0, text);
    p.restore();
}

// Text turned `degrees` anticlockwise about its top-left corner at (x, y).
void TextAtAngle(QPainter& p, int x, int y, int degrees, const QString& text) {
    if (degrees == 0) {
        TextAt(p, x, y, text);
        return;
    }
    p.save();
    p.translate(x, y);
    // A positive Qt rotation turns clockwise on a y-down surface, so the angle is negated to turn
    // anticlockwise.
    p.rotate(-degrees);
    TextAt(p, 0, 0, text);
    p.restore();
}

// The axes and their tick marks: 2 pixels wide, ending square at their end points.
QPen AxisPen() {
    QPen pen(Qt::black, 2);
    // A flat cap stops the 2-pixel line at its end points instead of running on by half the pen
    // width.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// A 1-pixel black outline inside `r` around a `fill` interior (right and bottom exclusive).
void FramedBox(QPainter& p, const QRect& r, const QColor& fill) {
    if (r.isEmpty()) return;
    // The whole rectangle goes black first and the interior, shrunk by 1 on every side, is filled
    // over it; a box 2 pixels wide or narrower stays all black.
    p.fillRect(r, Qt::black);
    p.fillRect(r.adjusted(1, 1, -1, -1), fill);
}

int Length(const QString& s) { return static_cast<int>(s.size()); }

}  // namespace

// An existing entry for the series is overwritten, so each series appears once and keeps the
// position of its first SetValue.
void ChartGroup::SetValue(int series, int value) {
    for (auto& [s, v] : values_) {
        if (s == series) {
            v = value;
            return;
        }
    }
    values_.emplace_back(series, value);
}

std::optional<int> ChartGroup::Value(int series) const {
    for (const auto& [s, v] : values_)
        if (s == series) return v;
    return std::nullopt;
}

// Only these type numbers count as known; Draw reports any other as unknown.
bool ChartControl::IsKnownGraphType(int type) {
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 20: case 21: case 30: case 31: case 32: case 320:
        return true;
    default:
        return false;
    }
}

ChartControl::ChartControl(int graphType) { Create(graphType); }

ChartControl::~ChartControl() = default;

// The default scale of 0 to 100 in steps of 10 matches the 10 ticks that SetScale would compute
// for it.
void ChartControl::Create(int graphType) {
    groups_.clear();
    colours_.clear();
    graphType_ = graphType;
    yTitle_.clear();
    xTitle_.clear();
    title_.clear();
    tickStep_ = 10;
    tickCount_ = 10;
    minValue_ = 0;
    maxValue_ = 100;
    seriesCount_ = 0;
    legend_.clear();
    legendLongest_ = 0;
    xLabelAngle_ = 0;
    valueTickFontHeight_ = 12;
    groupLabelFontHeight_ = 12;
    legendFontHeight_ = 12;
}

void ChartControl::SetScale(int minValue, int maxValue, int tickStep) {
    minValue_ = minValue;
    maxValue_ = maxValue;
    tickStep_ = tickStep;
    // A step of 0 would divide by zero; such a scale simply has no ticks.
    if (tickStep <= 0 || maxValue <= minValue) {
        tickCount_ = 0;
        return;
    }
    // The span and the rounding-up division run in long long so extreme limits cannot overflow;
    // min 0, max 100, step 30 gives (100 + 29) / 30 = 4 ticks, labelled 30, 60, 90 and 120.
    const long long span = static_cast<long long>(maxValue) - minValue;
    tickCount_ = static_cast<int>((span + tickStep - 1) / tickStep);
}

// The series argument is ignored: the colour of series i is the i-th colour added.
void ChartControl::AddColour(int /*series*/, const QColor& colour) { colours_.push_back(colour); }

void ChartControl::SetLegend(int series, const QString& text) {
    if (graphType_ == 3) return;
    // Entries keep call order, and DrawLegend pairs the i-th entry with colour i whatever series
    // number was passed.
    legend_.emplace_back(series, text);
    legendLongest_ = std::max(legendLongest_, Length(text));
}

void ChartControl::AddGroup(std::unique_ptr<ChartGroup> group) {
    if (!group) return;
    // The series count only grows as groups are added.
    seriesCount_ = std::max(seriesCount_, group->ValueCount());
    groups_.push_back(std::move(group));
}

void ChartControl::Clear() {
    groups_.clear();
    legend_.clear();
    colours_.clear();
    // The longest legend text goes with the texts; a stale one would widen the next box.
    legendLongest_ = 0;
}

QColor ChartControl::SeriesColour(int series) const {
    if (series < 0 || series >= ColourCount()) return QColor(Qt::black);
    return colours_[static_cast<size_t>(series)];
}

ChartLayout ChartControl::Layout(const QSize& size) const {
    ChartLayout l;
    l.H = size.height() - 20;
    l.W = size.width() - 5;

    // Font heights stop shrinking at 2 pixels so that a tiny or negative width cannot
    // keep the loop going.
    int th = 24;
    while (th > 2 && l.W < Length(title_) * (th / 2)) th -= 2;
    l.titleFontHeight = th;

    int ah = 16;
    // The axis titles are fitted against the shorter side: the y title against the height, else
    // the x title against the width.
    if (l.H < l.W) {
        while (ah > 2 && l.H < Length(yTitle_) * (ah / 2)) ah -= 2;
    } else {
        while (ah > 2 && l.W < (ah / 2) * Length(xTitle_)) ah -= 2;
    }
    l.axisTitleFontHeight = ah;

    // Room for the value labels at 6 pixels per digit of the maximum, plus 50; a maximum of 100
    // puts the plot's left edge at 68.
    l.plotLeft = Length(QString::number(maxValue_)) * 6 + 50;
    l.plotBottom = l.H - 50;
    l.plotHeight = l.plotBottom - 40;
    l.plotWidth = l.W - l.plotLeft - 5;

    if (!legend_.empty()) {
        l.hasLegend = true;
        // The legend box is centred vertically, sized at 7 pixels per character of the longest
        // text, and the plot then ends 10 pixels before it.
        l.legendHeight = seriesCount_ * kLegendRowHeight + 26;
        l.legendTop = l.H / 2 - l.legendHeight / 2;
        l.legendWidth = legendLongest_ * 7 + 25;
        l.legendLeft = l.W - legendLongest_ * 7 - 30;
        l.swatchLeft = l.legendLeft + 10 + 6 * legendLongest_;
        l.plotWidth = l.legendLeft - l.plotLeft - 10;
    }

    // Ticks share the plot height less 10 by integer division; with 300 pixels and 10 ticks each
    // is 29 apart, and no ticks gives 0, which DrawValueTicks skips.
    l.tickSpacing = tickCount_ > 0 ? (l.plotHeight - 10) / tickCount_ : 0;
    l.slot = groups_.empty() ? 0 : l.plotWidth / GroupCount();
    return l;
}

std::optional<QPoint> ChartControl::ValuePoint(const ChartLayout& l, int series, int index) const {
    if (index < 0 || index >= GroupCount()) return std::nullopt;
    const double span = static_cast<double>(maxValue_) - minValue_;
    if (span <= 0) return std::nullopt;  // no scale to place a value on
    // Pixels per unit of value; with a plot 300 tall and a span of 100 this is 2.9, so a value of
    // 50 stands 145 pixels above the axis.
    const double scale = (l.plotHeight - 10) / span;
    // A series missing from the group is drawn as 0; a negative value gets no point at all.
    const int v = Group(index).Value(series).value_or(0);
    if (v < 0) return std::nullopt;
    const double above = static_cast<double>(v) - minValue_;
    int h = static_cast<int>(above * scale);
    if (above > 0 && h <= 0) {
        // A positive value always rises at least one step, and at least one pixel: on a
        // scale wider than the plot is tall the step itself truncates to 0.
        h = std::max(1, static_cast<int>(scale));
    }
    // A height past the plot's bottom is capped at the full scale plus 5 pixels.
    if (h > l.plotBottom) h = static_cast<int>(span * scale) + 5;
    const int k = index + 1;
    // Group k sits in the middle of its slot, the same x as its tick mark.
    return QPoint(l.plotLeft + l.slot * k - l.slot / 2, l.plotBottom - h);
}

bool ChartControl::Draw(QPainter& p, const QRect& client) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Layout works in coordinates relative to the client rectangle, so the painter is moved to its
    // corner.
    p.translate(client.topLeft());
    const ChartLayout l = Layout(client.size());

    FramedBox(p, QRect(0, 0, client.width(), client.height()), Qt::white);
    p.setPen(Qt::black);
    DrawTitle(p, client.width(), l);
    DrawLegend(p, l);
    // Types 2 and 32 have no axes.
    const bool axes = graphType_ != 2 && graphType_ != 32;
    if (axes) DrawAxisLines(p, l);
    DrawAxisTitles(p, l);
    if (axes) {
        DrawValueTicks(p, l);
        DrawGroupTicks(p, l);
    }

    // Frame, title, legend and axes are drawn even for an unknown type; only the result reports
    // it.
    bool known = true;
    if (graphType_ == kLine)
        DrawLineGraph(p, l);
    else
        known = IsKnownGraphType(graphType_);  // the other known types draw no graph
    p.restore();
    return known;
}

void ChartControl::DrawTitle(QPainter& p, int clientWidth, const ChartLayout& l) const {
    if (title_.isEmpty()) return;
    p.setFont(ChartFont(l.titleFontHeight));
    TextAt(p, clientWidth / 2 - (Length(title_) / 2) * AverageCharWidth(p.font()), 10, title_);
}

void ChartControl::DrawLegend(QPainter& p, const ChartLayout& l) const {
    if (!l.hasLegend) return;
    FramedBox(p, QRect(l.legendLeft, l.legendTop, l.legendWidth, l.legendHeight), Qt::white);
    p.setFont(ChartFont(16));
    // The heading is centred as if it were six average characters wide.
    TextAt(p, l.legendLeft + l.legendWidth / 2 - 3 * AverageCharWidth(p.font()), l.legendTop + 3,
           QStringLiteral("Legend"));
    p.setFont(ChartFont(legendFontHeight_));
    // Rows follow the series count, so a series with no legend text still gets its colour swatch.
    for (int i = 0; i < seriesCount_; ++i) {
        const int y = l.legendTop + 25 + kLegendRowHeight * i;
        if (i < static_cast<int>(legend_.size()))
            TextAt(p, l.legendLeft + 5, y, legend_[static_cast<size_t>(i)].second);
        p.fillRect(QRect(l.swatchLeft, y, l.W - 10 - l.swatchLeft, kSwatchHeight), SeriesColour(i));
    }
}

void ChartControl::DrawAxisLines(QPainter& p, const ChartLayout& l) const {
    p.setPen(AxisPen());
    p.drawLine(l.plotLeft, l.plotBottom, l.plotLeft, l.plotBottom - l.plotHeight);
    p.drawLine(l.plotLeft, l.plotBottom, l.plotLeft + l.plotWidth, l.plotBottom);
}

void ChartControl::DrawAxisTitles(QPainter& p, const ChartLayout& l) const {
    p.setPen(Qt::black);
    p.setFont(ChartFont(l.axisTitleFontHeight));
    const int titleAvg = AverageCharWidth(p.font());
    if (!yTitle_.isEmpty())
        TextUpwards(p, 10, l.plotBottom + Length(yTitle_) * titleAvg / 2 - l.plotHeight / 2, yTitle_);
    if (!xTitle_.isEmpty())
        TextAt(p, l.plotLeft + l.plotWidth / 2 - (Length(xTitle_) / 2) * titleAvg, l.H - 11, xTitle_);
}

void ChartControl::DrawValueTicks(QPainter& p, const ChartLayout& l) const {
    p.setFont(ChartFont(valueTickFontHeight_));
    for (int j = 1; l.tickSpacing > 0 && j <= tickCount_; ++j) {
        const int y = l.plotBottom - j * l.tickSpacing;
        p.setPen(AxisPen());
        p.drawLine(l.plotLeft - 3, y, l.plotLeft + 3, y);
        const QString label = QString::number(minValue_ + j * tickStep_);
        p.setPen(Qt::black);
        // The label ends about 10 pixels left of the axis at 6 pixels per character, and is raised
        // 6 pixels to sit level with the tick.
        TextAt(p, l.plotLeft - Length(label) * 6 - 10, y - 6, label);
    }
}

void ChartControl::DrawGroupTicks(QPainter& p, const ChartLayout& l) const {
    p.setFont(ChartFont(groupLabelFontHeight_));
    for (int k = 1; l.slot > 0 && k <= GroupCount(); ++k) {
        const int x = l.plotLeft + l.slot * k - l.slot / 2;
        p.setPen(AxisPen());
        p.drawLine(x, l.plotBottom - 3, x, l.plotBottom + 3);
        const QString& label = Group(k - 1).Label();
        p.setPen(Qt::black);
        // The label starts 8 pixels below the axis, shifted left by 4 pixels per character and
        // turned by the label angle.
        TextAtAngle(p, x - Length(label) * 4, l.plotBottom + 8, xLabelAngle_, label);
    }
}

void ChartControl::DrawLineGraph(QPainter& p, const ChartLayout& l) const {
    for (int s = 0; s < seriesCount_; ++s) {
        const QColor colour = SeriesColour(s);
        std::optional<QPoint> previous;
        for (int k = 0; k < GroupCount(); ++k) {
            const std::optional<QPoint> pt = ValuePoint(l, s, k);
            // A group with no point is skipped but leaves the previous point in place, so the next
            // line bridges the gap.
            if (!pt) continue;
            if (previous) {
                p.setPen(QPen(colour, 1));
                // The line runs between the dot edges, one pixel up; each dot is drawn after its
                // incoming line and covers the joint.
                p.drawLine(previous->x() + 2, previous->y() - 1, pt->x() - 3, pt->y() - 1);
            }
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(colour);
            p.drawEllipse(*pt, kDotRadius, kDotRadius);
            previous = pt;
        }
    }
    p.setBrush(Qt::NoBrush);
}

}  // namespace ombrix
