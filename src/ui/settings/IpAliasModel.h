#pragma once
// The rows of CIpInfoDlg's list: one per address of the monitored range, with its alias
// and description, in the order the dialog shows them. Columns "IP", "별칭", "설명".
//
// Thread: UI thread.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace ombrix {

class IpAliasModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kIp, kAlias, kComment, kColumnCount };
    struct Entry {
        uint32_t address = 0;  // host order
        QString alias;
        QString comment;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row at once (one reset, so a range of 65,536 addresses costs one pass).
    void SetEntries(std::vector<Entry> entries);
    const std::vector<Entry>& Entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Sets the alias or description text of a row (the IP column is fixed).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    std::vector<Entry> entries_;
};

}  // namespace ombrix
