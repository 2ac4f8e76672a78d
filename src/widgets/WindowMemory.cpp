/*
 * Remembers each named top-level window's position, size and list column widths between runs, as
 * space-separated integers in the registry. An application-wide event filter sees every Show and
 * Hide. On a window's first Show it calls Restore, and on each later Hide it calls Store. Numbers
 * and Text convert between the stored strings and integer vectors. When nothing valid is stored,
 * Restore uses MissingColumnWidth to widen the window instead.
 */
#include "widgets/WindowMemory.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QApplication>
#include <QVariant>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include <algorithm>

#include "common/Registry.h"

namespace ombrix {
namespace {

// A missing value gives an empty vector. So does a value with any part that is not an integer, so
// "10 20 x" reads as nothing stored rather than as {10, 20}.
std::vector<int> Numbers(const std::optional<std::string>& text) {
    std::vector<int> out;
    if (!text) return out;
    for (const QString& part : QString::fromStdString(*text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok) return {};
        out.push_back(v);
    }
    return out;
}

std::string Text(const std::vector<int>& numbers) {
    QStringList parts;
    for (int v : numbers) parts << QString::number(v);
    return parts.join(QLatin1Char(' ')).toStdString();
}

// The 40 x 20 minimum must lie within a single screen's available area. A frame split across two
// screens, with smaller pieces on each, counts as off every screen.
bool OnSomeScreen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Enough of the title bar to take hold of the window.
        const QRect shared = screen->availableGeometry().intersected(frame);
        if (shared.width() >= 40 && shared.height() >= 20) return true;
    }
    return false;
}

QString PlacedName(const QWidget* window) { return window->objectName(); }

// Only views whose own window is this one are kept. Lists inside a separate top-level child window
// belong to that window's entry.
std::vector<QTableView*> ListsOf(QWidget* window) {
    std::vector<QTableView*> lists;
    for (QTableView* list : window->findChildren<QTableView*>()) {
        if (list->window() == window) lists.push_back(list);
    }
    return lists;
}

void Restore(QWidget* window) {
    const std::string name = PlacedName(window).toStdString();
    const std::vector<QTableView*> lists = ListsOf(window);
    const std::vector<int> columns = Numbers(Registry::ReadString(RegistryRoot::CurrentUser, kWindowsKey, name + " columns"));
    int total = 0;
    for (const QTableView* list : lists) total += list->horizontalHeader()->count();
    // Widths are matched by position across all lists in findChildren order. If the total column
    // count differs from the stored count, every stored width is ignored. A stored width of zero
    // or less leaves that column as it is.
    if (total > 0 && static_cast<int>(columns.size()) == total) {
        size_t at = 0;
        for (QTableView* list : lists) {
            for (int c = 0; c < list->horizontalHeader()->count(); ++c, ++at) {
                if (columns[at] > 0) list->setColumnWidth(c, columns[at]);
            }
        }
    }
    const std::vector<int> place = Numbers(Registry::ReadString(RegistryRoot::CurrentUser, kWindowsKey, name));
    // A fixed-size window, whose minimum equals its maximum, keeps its own size and takes only the
    // stored position.
    const bool resizable = window->minimumSize() != window->maximumSize();
    if (place.size() == 4 && place[2] > 0 && place[3] > 0) {
        QSize size = window->size();
        // The stored size is clamped to the window's limits. For example, 200 x 900 with a minimum
        // of 400 x 300 becomes 400 x 900.
        if (resizable) size = QSize(place[2], place[3]).expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        window->resize(size);
        // The screen test uses the size just applied. If it fails, the window keeps that size but
        // stays where the system placed it.
        if (OnSomeScreen(QRect(place[0], place[1], size.width(), size.height()))) window->move(place[0], place[1]);
        // Returning here means the column-fitting widening below runs only when no valid placement
        // was read.
        return;
    }
    // Nothing stored: wide enough for every column, as far as a small screen allows.
    int missing = 0;
    for (const QTableView* list : lists) missing = std::max(missing, MissingColumnWidth(*list));
    if (missing > 0 && resizable) {
        // For example, a width of 800 with 300 missing gives min(1100, 1366, max) = 1100. A width
        // of 1200 with 400 missing stops at 1366.
        const int wider = std::min({window->width() + missing, kWidestDefault, window->maximumWidth()});
        if (wider > window->width()) window->resize(wider, window->height());
    }
}

void Store(QWidget* window) {
    const std::string name = PlacedName(window).toStdString();
    // The frame's position (what move() takes) and the client size (what resize() takes).
    const QPoint at = window->pos();
    Registry::WriteString(RegistryRoot::CurrentUser, kWindowsKey, name,
                          Text({at.x(), at.y(), window->width(), window->height()}));
    std::vector<int> widths;
    for (const QTableView* list : ListsOf(window)) {
        for (int c = 0; c < list->horizontalHeader()->count(); ++c) widths.push_back(list->columnWidth(c));
    }
    // A window without lists writes no column entry, so any earlier column value stays in the
    // registry.
    if (!widths.empty()) Registry::WriteString(RegistryRoot::CurrentUser, kWindowsKey, name + " columns", Text(widths));
}

// Watches every widget's show and hide; acts on top-level windows with a name.
class PlacementWatcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide) return false;
        if (!watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        // Child widgets, unnamed windows, popups, tooltips, message boxes and windows with
        // kOwnPlacement set are passed through untouched.
        if (!window->isWindow() || PlacedName(window).isEmpty() || window->windowType() == Qt::Popup ||
            window->windowType() == Qt::ToolTip || window->inherits("QMessageBox") ||
            window->property(kOwnPlacement).toBool()) {
            return false;
        }
        if (type == QEvent::Show) {
            // The property makes Restore run only once per window object, so showing it again
            // keeps its current placement. A Hide before the first Show is not stored, because the
            // flag is still false.
            if (!window->property(kPlacedProperty).toBool()) {
                window->setProperty(kPlacedProperty, true);
                Restore(window);
            }
        } else if (window->property(kPlacedProperty).toBool()) {
            Store(window);
        }
        return false;
    }

private:
    static constexpr const char* kPlacedProperty = "ombrixPlacementRestored";
};

}  // namespace

QObject* RememberWindowPlacements() {
    auto* watcher = new PlacementWatcher(qApp);
    qApp->installEventFilter(watcher);
    return watcher;
}

// Only visible sections are summed. A scroll bar's extent is always added, plus the frame on both
// sides and the vertical header when it is shown. For example, columns of 500, a scroll bar of 17,
// a frame of 1 and a width of 400 give 500 + 17 + 2 - 400 = 119.
int MissingColumnWidth(const QTableView& list) {
    const QHeaderView* header = list.horizontalHeader();
    int columns = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (!header->isSectionHidden(c)) columns += header->sectionSize(c);
    }
    const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    const int frame = 2 * list.frameWidth();
    const int vertical = list.verticalHeader()->isVisible() ? list.verticalHeader()->width() : 0;
    return std::max(0, columns + scrollBar + frame + vertical - list.width());
}

}  // namespace ombrix
