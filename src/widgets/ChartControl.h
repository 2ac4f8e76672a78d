#pragma once
// ChartControl: a chart object that holds a title, axis titles, a value scale, series
// colours, legend texts and groups (one per point on the horizontal axis, each with one value
// per series) and paints itself with a QPainter. The line graph (type 1) with values growing
// upwards is the configuration the program uses; every paint lays the chart out again for
// the current size, nothing is cached.
//
// Lengths of texts in the layout rules count characters, not measured pixels, so the layout
// (ChartLayout) is a pure function of the data and the client size.
//
// Values always grow upwards from the horizontal axis and no grid is drawn.
//
// Thread: UI thread only. Not copyable: it owns its groups.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace ombrix {

// One point of the horizontal axis: a label and (series, value) pairs in the order set.
class ChartGroup {
public:
    void SetLabel(const QString& label) { label_ = label; }
    const QString& Label() const { return label_; }
    // Replaces the value of `series` when the group has one, appends a pair otherwise.
    void SetValue(int series, int value);
    // The value of `series`, or nothing when the group has none.
    std::optional<int> Value(int series) const;
    int ValueCount() const { return static_cast<int>(values_.size()); }
    const std::vector<std::pair<int, int>>& Values() const { return values_; }

private:
    QString label_;
    std::vector<std::pair<int, int>> values_;
};

// Where everything of a chart goes for one client size; see ChartControl::Layout.
struct ChartLayout {
    int H = 0;  // client height - 20
    int W = 0;  // client width - 5
    int titleFontHeight = 24;
    int axisTitleFontHeight = 16;
    // The plot area.
    int plotLeft = 0;
    int plotBottom = 0;
    int plotHeight = 0;
    int plotWidth = 0;
    // The legend box (valid when hasLegend); swatches run from swatchLeft to W - 10.
    bool hasLegend = false;
    int legendLeft = 0;
    int legendTop = 0;
    int legendWidth = 0;
    int legendHeight = 0;
    int swatchLeft = 0;
    // Value-axis tick spacing (0: no ticks) and group slot width (0: no groups).
    int tickSpacing = 0;
    int slot = 0;
};

class ChartControl {
public:
    // Graph type codes the chart accepts. Only kLine is drawn; see Draw.
    static constexpr int kLine = 1;
    static bool IsKnownGraphType(int type);

    static constexpr int kLegendRowHeight = 18;
    static constexpr int kSwatchHeight = 12;
    static constexpr int kDotRadius = 3;

    explicit ChartControl(int graphType = kLine);
    ~ChartControl();
    ChartControl(const ChartControl&) = delete;
    ChartControl& operator=(const ChartControl&) = delete;

    // Every field to its initial value; removes the groups, colours and legend.
    void Create(int graphType);

    void SetTitle(const QString& text) { title_ = text; }
    void SetXTitle(const QString& text) { xTitle_ = text; }
    void SetYTitle(const QString& text) { yTitle_ = text; }
    void SetXLabelAngle(int degrees) { xLabelAngle_ = degrees; }
    // tickCount = (max - min) / step rounded up; a step of 0 or less leaves no ticks.
    void SetScale(int minValue, int maxValue, int tickStep);
    // Colours are taken by position: add them in series order.
    void AddColour(int series, const QColor& colour);
    // Appends a legend entry (ignored for graph type 3).
    void SetLegend(int series, const QString& text);
    // Takes ownership; raises seriesCount to the group's number of values.
    void AddGroup(std::unique_ptr<ChartGroup> group);
    // Deletes the groups, legend entries and colours; titles, scale and seriesCount stay.
    void Clear();

    // Lays the chart out for a client rectangle of `size`.
    ChartLayout Layout(const QSize& size) const;
    // The point of series `series` in group `index` (0-based), or nothing when the value
    // is negative (not drawn). A group without a value for the series counts as 0.
    std::optional<QPoint> ValuePoint(const ChartLayout& layout, int series, int index) const;
    // The colour of series `series`; black when none was added for it.
    QColor SeriesColour(int series) const;

    // Paints the whole chart into `client` (the host's client area). Returns false, after
    // painting the frame, axes and labels, when the graph type is not one the chart knows;
    // the host then shows the "No graph type to display" message.
    bool Draw(QPainter& p, const QRect& client) const;

    int GraphType() const { return graphType_; }
    int TickStep() const { return tickStep_; }
    int TickCount() const { return tickCount_; }
    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int SeriesCount() const { return seriesCount_; }
    int LegendLongest() const { return legendLongest_; }
    int GroupCount() const { return static_cast<int>(groups_.size()); }
    const ChartGroup& Group(int index) const { return *groups_[static_cast<size_t>(index)]; }
    const std::vector<std::pair<int, QString>>& Legend() const { return legend_; }
    int ColourCount() const { return static_cast<int>(colours_.size()); }
    const QString& Title() const { return title_; }
    const QString& XTitle() const { return xTitle_; }
    const QString& YTitle() const { return yTitle_; }
    int XLabelAngle() const { return xLabelAngle_; }

private:
    // The parts of a paint, in the order Draw paints them; each sets the pen and font it
    // needs.
    void DrawTitle(QPainter& p, int clientWidth, const ChartLayout& l) const;
    void DrawLegend(QPainter& p, const ChartLayout& l) const;
    void DrawAxisLines(QPainter& p, const ChartLayout& l) const;
    void DrawAxisTitles(QPainter& p, const ChartLayout& l) const;
    void DrawValueTicks(QPainter& p, const ChartLayout& l) const;
    void DrawGroupTicks(QPainter& p, const ChartLayout& l) const;
    void DrawLineGraph(QPainter& p, const ChartLayout& l) const;

    std::vector<std::unique_ptr<ChartGroup>> groups_;
    std::vector<QColor> colours_;
    int graphType_ = kLine;
    QString yTitle_, xTitle_, title_;
    int tickStep_ = 10;
    int tickCount_ = 10;
    int minValue_ = 0;
    int maxValue_ = 100;
    int seriesCount_ = 0;
    std::vector<std::pair<int, QString>> legend_;
    int legendLongest_ = 0;
    int xLabelAngle_ = 0;
    int valueTickFontHeight_ = 12;
    int groupLabelFontHeight_ = 12;
    int legendFontHeight_ = 12;
};

}  // namespace ombrix
