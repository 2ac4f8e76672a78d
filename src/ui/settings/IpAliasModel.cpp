/*
 * A flat table model over a vector of entries: one row per entry and three columns. Display and
 * edit roles give the same text, with the address formatted as dotted IPv4. Every cell and header
 * is centred. Only the alias and comment columns accept edits, and each accepted edit signals just
 * that one cell.
 */
#include "ui/settings/IpAliasModel.h"

#include "common/Ipv4.h"

namespace ombrix {

void IpAliasModel::SetEntries(std::vector<Entry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int IpAliasModel::rowCount(const QModelIndex& parent) const {
    // A valid parent would mean a child of a cell. This flat model has none, so it reports 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int IpAliasModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant IpAliasModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives an empty QVariant instead of reading outside entries_.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // Alignment is answered before the role filter, so every column, even an unknown one, is
    // centred.
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const Entry& entry = entries_[static_cast<size_t>(index.row())];
    switch (index.column()) {
        case kIp: return QString::fromStdString(ipv4::FormatDotted(entry.address));
        case kAlias: return entry.alias;
        case kComment: return entry.comment;
        default: return {};
    }
}

QVariant IpAliasModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers stay empty; only the column headers have captions.
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case kIp: return tr("IP");
        case kAlias: return tr("별칭");
        case kComment: return tr("설명");
        default: return {};
    }
}

bool IpAliasModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()) return false;
    Entry& entry = entries_[static_cast<size_t>(index.row())];
    if (index.column() == kAlias) {
        entry.alias = value.toString();
    } else if (index.column() == kComment) {
        entry.comment = value.toString();
    } else {
        // The IP column, or any other column, refuses the edit, and no dataChanged is emitted.
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

}  // namespace ombrix
