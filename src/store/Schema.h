#pragma once
// The store's layout, written once for every database engine: the tables with their
// columns in order (the seven of the first version, then the tables added since) and the
// indexes that the program's filters use. How an engine spells it and checks a store
// against it: store/SqlDialect.h, with one dialect per engine (store/SqliteDialect.h,
// store/pg/PgDialect.h).
//
// Thread: any; the layout never changes.

#include <string>
#include <vector>

#include "store/Filter.h"

namespace ombrix {

// A table with its columns in order; the first is "ID", the row's number the store gives.
struct TableLayout {
    std::string name;
    std::vector<ColumnInfo> columns;
    // One of the tables added to the seven (the IPv6 paths and visits, the steps' commit
    // marks): a store of an older version gains it when it is opened; the seven are
    // required as they are.
    bool added = false;
};

// An index of one table over the columns in order. Its name is the table's and the
// columns' joined by '_' ("TrafficPath_SourceIP_BeginTime").
struct IndexLayout {
    std::string table;
    std::vector<std::string> columns;

    std::string Name() const;
};

// The seven tables, then the added ones, each with its columns in order.
std::vector<TableLayout> AllTables();
// The indexes of the layout.
const std::vector<IndexLayout>& LayoutIndexes();

}  // namespace ombrix
