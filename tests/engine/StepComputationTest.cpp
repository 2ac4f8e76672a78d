// The statistics step's arithmetic without a store or an analyzer: a host table made by
// hand, two steps, and the host list's cells, the rows and the run's maxima they leave.

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "FrameBuilder.h"
#include "capture/HostTable.h"
#include "common/Ipv4.h"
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

}  // namespace
}  // namespace ombrix::testing
