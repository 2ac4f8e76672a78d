#pragma once
// What a window shows as text, for the checks of a translated window: every text a user
// can read (titles, labels, buttons, group titles, list items and headers, tabs, menus,
// tooltips, the painted texts of the meter bar and the chart), texts still in Hangul, and
// texts that do not fit the control that shows them.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QWidget>

#include "Hangul.h"
#include "widgets/CListCtrlEx.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"

namespace ombrix::testing {

// "Class#objectName: text" for each text of `root` and its children, shown or not (a
// window's hidden page is still read by a user who opens it).
inline QStringList ShownTexts(QWidget* root) {
    QStringList out;
    auto add = [&out](const QWidget* w, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            out << QStringLiteral("%1#%2: %3").arg(QString::fromLatin1(w->metaObject()->className()),
                                                  w->objectName(), text);
        }
    };
    auto addMenu = [&](const QWidget* w, const QList<QAction*>& actions, auto& self) -> void {
        for (const QAction* a : actions) {
            add(w, a->text());
            add(w, a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString() : a->toolTip());
            if (a->menu()) self(w, a->menu()->actions(), self);
        }
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w->isWindow()) add(w, w->windowTitle());
        add(w, w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) add(w, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(w, edit->text());
            add(w, edit->placeholderText());
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) add(w, combo->itemText(i));
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) add(w, tabs->tabText(i));
        }
        if (auto* menu = qobject_cast<QMenu*>(w)) addMenu(w, menu->actions(), addMenu);
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* m = view->model();
            for (int c = 0; c < m->columnCount(); ++c) add(w, m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < qMin(m->rowCount(), 50); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) add(w, m->index(r, c).data().toString());
            }
        }
        if (auto* list = qobject_cast<CListCtrlEx*>(w)) add(w, list->EmptyText());
        if (auto* bar = qobject_cast<CMeterBarCtrl*>(w)) add(w, bar->Text());
        if (auto* panel = qobject_cast<ChartPanel*>(w)) {
            add(w, panel->NoDataText());
            const ChartControl& chart = panel->Chart();
            add(w, chart.Title());
            add(w, chart.XTitle());
            add(w, chart.YTitle());
            for (const auto& entry : chart.Legend()) add(w, entry.second);
        }
    }
    return out;
}

inline QStringList HangulTexts(QWidget* root) {
    QStringList out;
    for (const QString& t : ShownTexts(root)) {
        if (HasHangul(t)) out << t;
    }
    return out;
}

// Labels, buttons and group titles of the shown part of `root` whose text is wider or
// taller than the room the control gives it (a word-wrapped label: taller than its height).
inline QStringList CutTexts(QWidget* root) {
    QStringList out;
    auto report = [&out](const QWidget* w, const QString& text, const QSize& need, const QSize& room) {
        out << QStringLiteral("%1#%2 \"%3\": needs %4x%5, has %6x%7")
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
                   .arg(need.width())
                   .arg(need.height())
                   .arg(room.width())
                   .arg(room.height());
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
            const int flags = static_cast<int>(label->alignment()) | Qt::TextShowMnemonic |
                              (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect need = label->fontMetrics().boundingRect(room, flags, label->text());
            if (need.width() > room.width() + 1 || need.height() > room.height() + 1) {
                report(w, label->text(), need.size(), room.size());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            QString shown = button->text();
            shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            int need = button->fontMetrics().horizontalAdvance(shown);
            if (!button->icon().isNull()) need += button->iconSize().width() + 4;
            const QStyle* style = button->style();
            if (qobject_cast<QCheckBox*>(w)) {
                need += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            } else if (qobject_cast<QRadioButton*>(w)) {
                need += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                        style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
            } else {
                need += 8;  // the frame and a little air on each side
            }
            if (need > button->width()) report(w, button->text(), {need, 0}, button->size());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            const int need = group->fontMetrics().horizontalAdvance(group->title()) + 16;
            if (need > group->width()) report(w, group->title(), {need, 0}, group->size());
        }
    }
    return out;
}

}  // namespace ombrix::testing
