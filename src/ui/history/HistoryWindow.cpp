/*
 * Shared helpers of the history windows. RunGuarded turns a StoreError from any store step into a
 * message box and a false result, and BatchLoader wraps every cursor move in it. BatchLoader walks
 * a recordset backwards from its last row in turns driven by a single-shot timer. Halt clears the
 * turn state but keeps the loan, while Stop also returns it. OpenHttp builds its address through
 * HttpTarget before handing it to the desktop.
 */
#include "ui/history/HistoryWindow.h"

#include <QDesktopServices>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableView>
#include <QUrl>

#include "common/MessageBox.h"
#include "store/Recordset.h"
#include "store/StoreError.h"
#include "ui/history/HistoryRules.h"
#include "ui/core/UiText.h"

namespace ombrix::history {

// Only StoreError is caught; any other exception passes on to the caller.
bool RunGuarded(MessageBoxAsker& box, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const StoreError& e) {
        box.NotifyProblem(e.What(), Str(26).toStdString());
        return false;
    }
}

bool OpenHttp(const QString& address) {
    const QUrl url(QStringLiteral("http://") + QString::fromStdString(HttpTarget(address.toStdString())),
                   QUrl::TolerantMode);
    // The prefix fixes the scheme; a text that makes no valid http address is not opened.
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

BatchLoader::BatchLoader(MessageBoxAsker& box, QObject* parent) : QObject(parent), box_(box) {
    // Single-shot: a turn re-arms the timer only when a full batch left older rows, so no turn
    // fires unless one was scheduled.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &BatchLoader::Turn);
}

void BatchLoader::Start(CRecordset& rs, AddRow addRow, std::function<void()> done) {
    // Halt, not Stop: a pending turn and the old callbacks are dropped, but the loan the window
    // borrowed before Start stays held.
    Halt();
    rs_ = &rs;
    addRow_ = std::move(addRow);
    done_ = std::move(done);
    // When MoveLast fails, Stop ends the load and returns the loan, and `done` is never run.
    bool ok = RunGuarded(box_, [&] { rs_->MoveLast(); });
    if (ok) Turn();
    else Stop();
}

void BatchLoader::Stop() {
    Halt();
    loan_.Return();
}

void BatchLoader::Halt() {
    timer_.stop();
    rs_ = nullptr;
    addRow_ = nullptr;
    done_ = nullptr;
}

void BatchLoader::Turn() {
    // A timer turn arriving after Halt or Stop does nothing.
    if (!rs_) return;
    int added = 0;
    const bool ok = RunGuarded(box_, [&] {
        // With 250 rows, the turns add 100, 100 and 50. With exactly 100 rows, the first turn
        // reaches BOF, so no empty extra turn is scheduled.
        while (!rs_->IsBOF() && added < kBatchRows) {
            addRow_();
            ++added;
            rs_->MovePrev();
        }
    });
    if (ok && added == kBatchRows && !rs_->IsBOF()) {
        timer_.start(kBatchDelayMs);
        return;
    }
    // `done` is taken out before Halt clears it. It is dropped after a store error.
    std::function<void()> done = ok ? std::move(done_) : nullptr;
    Halt();
    // `done` may call Start for a second result, which makes Loading true again, so the loan is
    // kept for it.
    if (done) done();
    if (!Loading()) loan_.Return();
}

void FitColumnToText(QTableView& list, int column, const QString& text) {
    constexpr int kCellMargin = 14;  // the cell's padding on both sides and the grid line
    // A text 100 px wide needs 114 px.
    const int needed = list.fontMetrics().horizontalAdvance(text) + kCellMargin;
    if (list.columnWidth(column) < needed) list.setColumnWidth(column, needed);
}

QIcon VisitedSitesIcon() {
    QIcon icon;
    // All coordinates are fractions of `size`, so both pixmaps show the same shape.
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
        // The top edge stops short at 0.66 and a diagonal cuts the corner down to the right edge.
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
        // The ellipse narrowed by 0.14·s on each side draws a meridian, and the line through the
        // centre draws the equator.
        p.drawEllipse(globe.adjusted(s * 0.14, 0, -s * 0.14, 0));
        p.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace ombrix::history
