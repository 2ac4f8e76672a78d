/*
 * Sorts a report list's rows by keys read once from one column when the sorter is built. Sort
 * makes an index permutation with a stable sort over those keys, or over address keys parsed from
 * the texts. It passes that permutation to the model's ApplyOrder, then reorders its own keys the
 * same way so they still match the rows at the next Sort.
 */
#include "widgets/ListColumnSorter.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "widgets/ReportListModel.h"

namespace ombrix {

ListColumnSorter::ListColumnSorter(ReportListModel& list, int column, Mode mode) : list_(list) {
    keys_.resize(static_cast<size_t>(list.rowCount()));
    for (int r = 0; r < list.rowCount(); ++r) {
        Key& key = keys_[static_cast<size_t>(r)];
        if (mode == Mode::Numeric) key.number = LeadingNumber(list.Cell(r, column));
        else key.text = list.Cell(r, column);
    }
}

// Example: "  -12ab" skips two blanks, takes the minus sign, reads 1 then 2 and returns -12; "x5"
// returns 0 because no digit follows the blanks and sign.
int64_t ListColumnSorter::LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' ||
                               text[i] == u'\r' || text[i] == u'\v' || text[i] == u'\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Once the next step would pass the maximum, value stays at kMax, because kMax is always
        // greater than (kMax - digit) / 10.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

AddressSortKey ListColumnSorter::AddressKey(const QString& text) {
    const std::string utf8 = text.toStdString();
    AddressSortKey key;
    if (const auto v4 = ipv4::ParseDotted(utf8)) {
        key.family = AddressSortKey::kIpv4;
        for (int i = 0; i < 4; ++i) key.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(*v4 >> (24 - 8 * i));
    } else if (const auto v6 = ipv6::Parse(utf8)) {
        key.family = AddressSortKey::kIpv6;
        key.bytes = *v6;
    }
    // Text that is neither address keeps family kNotAnAddress with all-zero bytes, so all such
    // cells compare equal and sort after every address in their old relative order.
    return key;
}

void ListColumnSorter::Sort(bool ascending, int kind) {
    if (keys_.size() != static_cast<size_t>(list_.rowCount())) return;  // rows changed meanwhile
    std::vector<int> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    // Each text is read as an address once, not at every comparison.
    std::vector<AddressSortKey> addresses;
    if (kind == kAddressKeys) {
        addresses.reserve(keys_.size());
        for (const Key& key : keys_) addresses.push_back(AddressKey(key.text));
    }
    auto less = [&](int a, int b) {
        const auto x = static_cast<size_t>(a), y = static_cast<size_t>(b);
        if (kind == kAddressKeys) return addresses[x] < addresses[y];
        return keys_[x].number < keys_[y].number;
    };
    if (ascending) std::stable_sort(order.begin(), order.end(), less);
    else std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    list_.ApplyOrder(order);
    std::vector<Key> sorted;
    sorted.reserve(keys_.size());
    // Each key follows its row: new position i takes the key of old row order[i], the same move
    // ApplyOrder makes.
    for (int i : order) sorted.push_back(std::move(keys_[static_cast<size_t>(i)]));
    keys_ = std::move(sorted);
}

}  // namespace ombrix
