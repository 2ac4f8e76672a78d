#pragma once
// ListColumnSorter: sorts the rows of a report list by one column. It is created with the
// list, the column and a mode, and takes each row's sort key at creation: in numeric mode
// the leading decimal number of the cell (0 when the cell does not begin with one), in
// text mode the text itself. Sort then orders the rows by the numeric keys (kind 0) or by
// the text keys read as dotted IPv4 addresses (kind 1; a text that is not an address
// counts as 255.255.255.255). Rows with equal keys keep their order.
//
// The keys belong to the sorter, not to the rows: the rows' item values are never touched.
// Lifetime: the model must outlive the sorter, and its rows must not change between
// creation and Sort.
//
// Thread: UI thread only.

#include <QString>

#include <cstdint>
#include <vector>

namespace ombrix {

class ReportListModel;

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
    // The host-order number of a dotted IPv4 address, 0xFFFFFFFF for any other text.
    static uint32_t AddressKey(const QString& text);

private:
    struct Key {
        int64_t number = 0;
        QString text;
    };
    ReportListModel& list_;
    std::vector<Key> keys_;
};

}  // namespace ombrix
