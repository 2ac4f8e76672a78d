// The statistics step's arithmetic without a store or an analyzer: a host table made by
// hand, two steps, and the host list's cells, the rows and the run's maxima they leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FrameBuilder.h"
#include "capture/HostTable.h"
#include "capture/Ipv6Tables.h"
#include "capture/VisitTable.h"
#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "engine/HostList.h"
#include "engine/StepComputation.h"

namespace ombrix::testing {
namespace {

const HostChange& ChangeOf(const HostSteps& steps, uint32_t address) {
    for (const HostChange& c : steps.changes) {
        if (c.address == address) return c;
    }
    ADD_FAILURE() << "no change for " << address;
    return steps.changes.at(0);
}

TEST(StepComputationTest, CellsRowsAndMaximaOfTwoSteps) {
    const uint32_t desk = frames::Addr("192.168.0.10"), other = frames::Addr("192.168.0.20");
    HostListModel list;
    list.Reset(HostListColumns(false));
    std::unordered_map<uint32_t, std::string> aliases{{ipv4::HostFromHeaderOrder(desk), "desk"}};
    uint32_t maxima[4] = {};
    StepFigures figures;
    figures.seconds = 3;
    figures.runSeconds = 6;
    for (uint32_t& b : figures.bandwidth) b = 128000;

    HostTable first;
    first.FindOrCreate(desk).InternetTcp.AddDown(384000);  // 128 KByte/s over 3 s
    first.FindOrCreate(desk).InternetUdp.AddUp(10000);     // counted in the upload speed
    first.FindOrCreate(other).InternetTcp.AddDown(192000);
    const HostSteps one = ComputeHostSteps(first, figures, maxima, list, aliases);
    ASSERT_EQ(one.rows.size(), 2u);
    ASSERT_EQ(one.changes.size(), 2u);
    const HostChange& deskChange = ChangeOf(one, desk);
    EXPECT_TRUE(deskChange.appended);
    EXPECT_EQ(list.Rows().at(static_cast<size_t>(deskChange.row)),
              (std::vector<std::string>{"192.168.0.10", "desk", "128.00 KByte/s", "3.3 KByte/s", "100 %", "2 %",
                                        "0.4 MByte", "0.0 MByte", "0.6567 MByte"}));
    EXPECT_EQ(list.Rows().at(static_cast<size_t>(ChangeOf(one, other).row)),
              (std::vector<std::string>{"192.168.0.20", "", "64.00 KByte/s", "0.0 KByte/s", "50 %", "0 %",
                                        "0.2 MByte", "0.0 MByte", "0.3200 MByte"}));
    EXPECT_EQ(aliases.count(ipv4::HostFromHeaderOrder(other)), 1u) << "a host met gets an empty alias";
    EXPECT_NEAR(deskChange.internetSpeed, 128.0 + 3.333, 1e-9);
    EXPECT_EQ(one.changes[1].usage, 150) << "the usage bar sums the hosts met so far";
    EXPECT_EQ((std::vector<uint32_t>(maxima, maxima + 4)), (std::vector<uint32_t>{0, 0, 128, 3})) << "truncated";
    EXPECT_DOUBLE_EQ(one.rows[1].maxima[2], 128.0);
    EXPECT_FALSE(one.rows[0].local);

    // A quieter step of one host: its row is changed in place; the maxima stay.
    HostTable second;
    HostTraffic& quiet = second.FindOrCreate(desk);
    quiet.InternetTcp = TrafficCounters{0, 3000, 0, 387000};
    quiet.InternetUdp = TrafficCounters{0, 0, 10000, 0};
    const HostSteps two = ComputeHostSteps(second, figures, maxima, list, aliases);
    ASSERT_EQ(two.changes.size(), 1u);
    EXPECT_FALSE(two.changes[0].appended);
    EXPECT_EQ(two.changes[0].row, deskChange.row);
    EXPECT_EQ(list.Rows().size(), 2u);
    EXPECT_EQ(list.Rows().at(static_cast<size_t>(deskChange.row))[2], "1.00 KByte/s");
    EXPECT_EQ((std::vector<uint32_t>(maxima, maxima + 4)), (std::vector<uint32_t>{0, 0, 128, 3}));
    EXPECT_DOUBLE_EQ(two.rows[0].maxima[2], 128.0);
    EXPECT_DOUBLE_EQ(two.rows[0].accDown[1], 0.387);
}

// A visit step writes at most kMaxVisitsPerHostAndStep rows per host, those with the most
// hits; the others are counted, and other hosts' rows are untouched. A host's IPv6 rows
// are those of its Ethernet address, whatever their sources; IPv6 rows without a host
// share one bound; an IPv4 row is its own host's.
TEST(StepComputationTest, VisitRowsAreBoundPerHostAndStep) {
    constexpr std::size_t kBound = kMaxVisitsPerHostAndStep;
    const uint32_t desk = frames::Addr("192.168.0.10"), laptop = frames::Addr("192.168.0.11");
    struct Group {
        std::optional<uint32_t> host;  // of IPv6 rows; none: IPv4 rows, one source each
        bool ipv6;
        std::size_t sources;
        std::size_t light;  // the last sources have one hit, the others two
    };
    struct Case {
        const char* what;
        std::vector<Group> groups;
        std::size_t leftOut;
    };
    const Case cases[] = {
        {"every host at the bound", {{desk, true, kBound, 0}, {std::nullopt, true, kBound, 0}}, 0},
        {"one host beyond it", {{desk, true, kBound + 5, 5}, {laptop, true, 3, 0}}, 5},
        {"rows without a host beyond it", {{std::nullopt, true, kBound + 2, 2}, {laptop, true, 1, 0}}, 2},
        {"IPv4 sources, one row each", {{std::nullopt, false, kBound + 10, 10}, {desk, true, kBound + 1, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisitTable visits;
        Ipv6VisitTable visits6;
        std::vector<std::pair<std::string, std::size_t>> keptWanted;  // rows per group, by source prefix
        std::vector<std::string> leftOutWanted;
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            const Group& group = c.groups[g];
            const std::string prefix = group.ipv6 ? "2001:db8:" + std::to_string(g + 1) + "::" : "11.";
            std::vector<std::string> sources;
            for (std::size_t i = 0; i < group.sources; ++i) {
                const uint32_t hits = i + group.light < group.sources ? 2 : 1;
                std::string source;
                if (group.ipv6) {
                    const ipv6::Address address = *ipv6::Parse(prefix + std::to_string(i + 1));
                    source = ipv6::Format(address);
                    for (uint32_t h = 0; h < hits; ++h) visits6.AddHit(address, address, group.host, "example.com", "/");
                } else {
                    const uint32_t address = ipv4::HeaderOrderFromHost(0x0B000001 + static_cast<uint32_t>(i));
                    source = ipv4::FormatHeaderOrder(address);
                    for (uint32_t h = 0; h < hits; ++h) visits.AddHit(address, address, "example.com", "/");
                }
                sources.push_back(source);
            }
            const std::size_t over = group.ipv6 && group.sources > kBound ? group.sources - kBound : 0;
            leftOutWanted.insert(leftOutWanted.end(), sources.end() - static_cast<std::ptrdiff_t>(over), sources.end());
            keptWanted.emplace_back(prefix, group.sources - over);
        }
        std::size_t leftOut = 99;
        const std::vector<VisitRow> rows =
            VisitRows(visits, visits6, DateTime::FromParts(2026, 1, 1), DateTime::FromParts(2026, 1, 1), kBound, leftOut);
        EXPECT_EQ(leftOut, c.leftOut);
        std::size_t wanted = 0;
        for (const auto& [prefix, kept] : keptWanted) {
            wanted += kept;
            EXPECT_EQ(static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const VisitRow& r) {
                          return r.source.rfind(prefix, 0) == 0;
                      })),
                      kept)
                << prefix;
        }
        EXPECT_EQ(rows.size(), wanted);
        for (const std::string& light : leftOutWanted) {
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const VisitRow& r) { return r.source == light; }), 0)
                << light << " has the fewest hits and is left out";
        }
    }
}

}  // namespace
}  // namespace ombrix::testing
