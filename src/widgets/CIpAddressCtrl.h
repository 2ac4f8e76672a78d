#pragma once
// A four-part IPv4 address field: four boxes of 0 to 255 separated by dots. Tab moves to
// the next box as usual; typing "." (or a third digit) moves on to the next part too.
// The value is the host-order number a*2^24 + b*2^16 + c*2^8 + d; an empty part counts 0.
//
// Thread: UI thread.

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

namespace ombrix {

class CIpAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    uint32_t Address() const;
    // Fills all four parts (emits AddressChanged once when the value changes).
    void SetAddress(uint32_t hostOrder);
    // Empties all four parts.
    void Clear();
    // Address field 0 to 3, for tests and focus handling.
    QLineEdit* Part(int index) const { return parts_[index]; }

signals:
    // Any part's text changed by the user or by SetAddress.
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusPart(int index);

    std::array<QLineEdit*, 4> parts_{};
    bool filling_ = false;
};

}  // namespace ombrix
