#include "store/Schema.h"

#include "store/Tables.h"

namespace ombrix {

std::vector<TableLayout> AllTables() {
    std::vector<TableLayout> out;
    auto add = [&](CRecordset&& rs, bool added = false) { out.push_back({rs.TableName(), rs.Columns(), added}); };
    add(CRecordset_OptionOperation());
    add(CRecordset_OptionIPAlias());
    add(CRecordset_TrafficStatistic());
    add(CRecordset_TrafficPath());
    add(CRecordset_VisitSite());
    add(CRecordset_ViolationLog());
    add(CRecordset_PortStatistic());
    add(CRecordset_TrafficPath6(), true);
    add(CRecordset_VisitSite6(), true);
    add(CRecordset_StepCommit(), true);
    return out;
}

// The indexes behind the program's filters: equality look-ups per step, run (BeginTime)
// filters of the lists and the clean-up, address filters of the lists.
const std::vector<IndexLayout>& LayoutIndexes() {
    static const std::vector<IndexLayout> indexes = {
        {"TrafficStatistic", {"IP", "BeginTime", "StepTime"}},
        {"TrafficStatistic", {"BeginTime"}},
        {"TrafficStatistic", {"StepTime"}},
        {"TrafficPath", {"SourceIP", "DestinationIP", "BeginTime"}},
        {"TrafficPath", {"BeginTime"}},
        {"TrafficPath", {"DestinationIP"}},
        {"VisitSite", {"BeginTime"}},
        {"VisitSite", {"SourceIP"}},
        {"VisitSite", {"DestinationIP"}},
        {"ViolationLog", {"BeginTime"}},
        {"Option_IPAlias", {"IP"}},
        // The history windows: runs of one address, and the visits of one path in one run.
        {"TrafficPath", {"SourceIP", "BeginTime"}},
        {"TrafficPath", {"DestinationIP", "BeginTime"}},
        {"VisitSite", {"SourceIP", "DestinationIP", "BeginTime"}},
        // The IPv6 paths and visits: the step's path look-up, run filters, a host's paths
        // and visits, the visits of one path.
        {"TrafficPath6", {"SourceIP", "DestinationIP", "BeginTime"}},
        {"TrafficPath6", {"BeginTime"}},
        {"TrafficPath6", {"HostIP", "BeginTime"}},
        {"VisitSite6", {"BeginTime"}},
        {"VisitSite6", {"HostIP"}},
        {"VisitSite6", {"SourceIP", "DestinationIP", "BeginTime"}},
        // A step's commit mark, by its run and table.
        {"StepCommit", {"BeginTime", "TableName"}},
    };
    return indexes;
}

std::string IndexLayout::Name() const {
    std::string name = table;
    for (const std::string& c : columns) name += "_" + c;
    return name;
}

}  // namespace ombrix
