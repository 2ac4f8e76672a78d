#include "widgets/ChartPanel.h"

#include "common/MessageBox.h"
#include "common/Strings.h"
#include "widgets/ChartControl.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

namespace ombrix {

namespace {
constexpr int kNoDataStringId = 1;
const char kNoGraphTypeText[] = "No graph type to display";
}  // namespace

ChartPanel::ChartPanel(QWidget* parent)
    : QWidget(parent),
      chart_(std::make_unique<ChartControl>(ChartControl::kLine)),
      noDataText_(QString::fromStdString(LoadString(kNoDataStringId))) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ChartPanel::~ChartPanel() = default;

QFont ChartPanel::NoDataFont() {
    QFont f;
    // The face of the original; NanumGothic where it is not installed.
    f.setFamilies({QStringLiteral("굴림"), QStringLiteral("Gulim"), QStringLiteral("NanumGothic")});
    f.setPixelSize(kNoDataFontHeight);
    f.setWeight(QFont::Normal);
    return f;
}

void ChartPanel::SetHasData(bool hasData) {
    hasData_ = hasData;
    update();
}

void ChartPanel::Clear() {
    hasData_ = false;
    chart_->Clear();
    update();
}

void ChartPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hasData_) {
        if (!chart_->Draw(p, rect()) && !messagePending_) {
            // A modal box from inside a paint would nest a paint in a paint: show it after.
            messagePending_ = true;
            QMetaObject::invokeMethod(this, &ChartPanel::ShowNoGraphTypeMessage, Qt::QueuedConnection);
        }
        return;
    }
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.setFont(NoDataFont());
    QRect area = rect();
    area.setTop(area.top() + kNoDataTop);
    // No mnemonic flag: an '&' in the text is written as it is.
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noDataText_);
}

void ChartPanel::ShowNoGraphTypeMessage() {
    QPointer<ChartPanel> self(this);
    if (box_) {
        box_->Notify(kNoGraphTypeText, QApplication::applicationDisplayName().toStdString());
    } else {
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             QString::fromLatin1(kNoGraphTypeText));
    }
    if (self) messagePending_ = false;
}

}  // namespace ombrix
