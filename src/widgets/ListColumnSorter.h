#pragma once
// ListColumnSorter: sorts the rows of a report list by one column. It is created with the
// list, the column and a mode, and takes each row's sort key at creation: in numeric mode
// the leading decimal number of the cell (0 when the cell does not begin with one), in
// text mode the text itself. Sort then orders the rows by the numeric keys (kind 0) or by
// the text keys read as addresses (kind 1: IPv4 addresses by their value, then IPv6
// addresses by their value, then any other text). Rows with equal keys keep their order.
//
// The keys belong to the sorter, not to the rows: the rows' item values are never touched.
// Lifetime: the model must outlive the sorter, and its rows must not change between
// creation and Sort.
//
// Thread: UI thread only.

#include <QString>

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

namespace ombrix {

class ReportListModel;

// The order of address cells: the family first (IPv4, IPv6, then a text that is neither),
// then the address as a number (its bytes in network order, compared from the first).
struct AddressSortKey {
    enum Family : uint8_t { kIpv4, kIpv6, kNotAnAddress };
    Family family = kNotAnAddress;
    std::array<uint8_t, 16> bytes{};  // IPv4: the first 4 bytes
    auto operator<=>(const AddressSortKey&) const = default;
};

class ListColumnSorter {
public:
    enum class Mode { Numeric, Text };
    enum Kind { kNumericKeys = 0, kAddressKeys = 1 };

    ListColumnSorter(ReportListModel& list, int column, Mode mode);

    // Larger keys after smaller ones when `ascending`, before them otherwise.
    void Sort(bool ascending, int kind);

    // The leading decimal number of `text` as C's atoi reads it (leading blanks, an
    // optional sign, digits); 0 when there is none. Clamped to the 64-bit range.
    static int64_t LeadingNumber(const QString& text);
    // The sort key of a dotted IPv4 address or an IPv6 address in any text form.
    static AddressSortKey AddressKey(const QString& text);

private:
    struct Key {
        int64_t number = 0;
        QString text;
    };
    ReportListModel& list_;
    std::vector<Key> keys_;
};

}  // namespace ombrix
