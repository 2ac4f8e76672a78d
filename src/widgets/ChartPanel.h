#pragma once
// ChartPanel: the host window of one ChartControl. It paints the chart while it has data and
// otherwise a white page with the no-data text (string 1 of the string table).
//
// The panel owns its chart for its whole life (created with the line graph type). The
// message box for an unknown graph type is shown after the paint, never from inside it,
// and at most one at a time.
//
// Thread: UI thread only.

#include <QString>
#include <QWidget>

#include <memory>

namespace ombrix {

class ChartControl;
class MessageBoxAsker;

class ChartPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoDataTop = 170;     // the no-data text starts this far down
    static constexpr int kNoDataFontHeight = 14;

    explicit ChartPanel(QWidget* parent = nullptr);
    ~ChartPanel() override;

    ChartControl& Chart() { return *chart_; }
    const ChartControl& Chart() const { return *chart_; }

    void SetHasData(bool hasData);
    bool HasData() const { return hasData_; }
    // No data, and the chart's groups, legend and colours removed.
    void Clear();

    const QString& NoDataText() const { return noDataText_; }
    static QFont NoDataFont();

    // Where the "No graph type to display" message goes; not owned, must outlive the panel.
    // Without one a QMessageBox is shown.
    void SetMessageBox(MessageBoxAsker* box) { box_ = box; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowNoGraphTypeMessage();

    std::unique_ptr<ChartControl> chart_;
    bool hasData_ = false;
    QString noDataText_;
    MessageBoxAsker* box_ = nullptr;
    bool messagePending_ = false;
};

}  // namespace ombrix
