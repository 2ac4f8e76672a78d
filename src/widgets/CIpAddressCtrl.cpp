/*
 * Builds the address field from four QLineEdits with dots between them and presents them as one
 * value. The control filters key presses on each part to move focus on a dot. The textEdited
 * handlers move focus after a third digit. The textChanged handlers forward to AddressChanged
 * unless filling_ is set. SetAddress and Clear raise filling_ while they write all four parts, so
 * they can emit the signal once themselves.
 */
#include "widgets/CIpAddressCtrl.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace ombrix {

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // Four digit widths plus padding leave room for three digits and the frame.
    const int partWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* part = new QLineEdit(this);
        part->setObjectName(QStringLiteral("part%1").arg(i));
        part->setValidator(new QIntValidator(0, 255, part));
        part->setMaxLength(3);
        part->setAlignment(Qt::AlignCenter);
        part->setFixedWidth(partWidth);
        part->installEventFilter(this);
        connect(part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // A full part moves on, as the system's address field does.
            if (text.size() == 3 && i < 3) FocusPart(i + 1);
        });
        connect(part, &QLineEdit::textChanged, this, [this] {
            if (!filling_) emit AddressChanged();
        });
        parts_[i] = part;
        layout->addWidget(part);
    }
    // Focus given to the control lands on the first part.
    setFocusProxy(parts_[0]);
}

uint32_t CIpAddressCtrl::Address() const {
    uint32_t value = 0;
    // Parts are shifted in from most to least significant. Text that does not parse as a number,
    // such as an empty part, counts as 0, so "192", "168", "", "1" gives 192.168.0.1.
    for (QLineEdit* part : parts_) value = (value << 8) | (part->text().toUInt() & 0xFFu);
    return value;
}

void CIpAddressCtrl::SetAddress(uint32_t hostOrder) {
    const uint32_t before = Address();
    filling_ = true;
    for (int i = 0; i < 4; ++i) {
        parts_[i]->setText(QString::number((hostOrder >> (24 - 8 * i)) & 0xFFu));
    }
    filling_ = false;
    // Compares with the value before the fill, so writing the same address emits nothing.
    if (before != hostOrder) emit AddressChanged();
}

void CIpAddressCtrl::Clear() {
    filling_ = true;
    for (QLineEdit* part : parts_) part->clear();
    filling_ = false;
    // Emits even when the parts were already empty.
    emit AddressChanged();
}

void CIpAddressCtrl::FocusPart(int index) {
    parts_[index]->setFocus(Qt::TabFocusReason);
    parts_[index]->selectAll();
}

bool CIpAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 0; i < 3; ++i) {
            // A dot in parts 0 to 2 is always swallowed, so it never reaches the text. It moves on
            // only when the part already holds digits, so a second dot does not skip a part.
            if (watched == parts_[i] && (key->key() == Qt::Key_Period || key->text() == ".")) {
                if (!parts_[i]->text().isEmpty()) FocusPart(i + 1);
                return true;
            }
        }
        // The last part has no next part, so a dot there is simply discarded.
        if (watched == parts_[3] && key->key() == Qt::Key_Period) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ombrix
