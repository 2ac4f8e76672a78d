/*
 * Checks MetricsText line by line against the sample and HELP/TYPE patterns, then looks for exact
 * series whose values come from MakeSnapshot. A second test counts host series for several host
 * limits and idle times, and a third checks MetricsLabel's escaping.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "WebFixtures.h"
#include "web/Metrics.h"

namespace ombrix {
namespace {

// rfind(prefix, 0) can only match at position 0, so it works as a starts-with test. Each matching
// line adds 1, and an empty prefix counts every line.
int CountLines(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(Metrics, EveryLineFollowsTheExpositionFormat) {
    const std::string text = MetricsText(*test::MakeSnapshot(), kDefaultMetricsHosts);
    // A sample: name, optional labels, one value, no timestamp.
    const std::regex sample(R"(ombrixview_[a-z_]+(\{([a-z]+="([^"\\\n]|\\.)*",?)+\})? [0-9.]+)");
    const std::regex comment(R"(# (HELP|TYPE) ombrixview_[a-z_]+ .+)");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(std::regex_match(line, sample) || std::regex_match(line, comment)) << line;
    }
    EXPECT_NE(text.find("# TYPE ombrixview_host_bytes_total counter"), std::string::npos);
    EXPECT_NE(text.find("ombrixview_host_bytes_total{address=\"192.168.0.1\",direction=\"up\",scope=\"local\","
                        "protocol=\"tcp\"} 100\n"),
              std::string::npos);
    EXPECT_NE(text.find("ombrixview_category_bytes_total{category=\"other\",direction=\"down\"} 6\n"),
              std::string::npos);
    EXPECT_NE(text.find("ombrixview_steps_total 7\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE ombrixview_frames_total counter\nombrixview_frames_total 4242\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE ombrixview_step_duration_seconds gauge\nombrixview_step_duration_seconds 0.000383\n"),
              std::string::npos);
    // Only the quote and backslash of the second host's alias are escaped here; the angle brackets
    // stay as they are, unlike in the JSON.
    EXPECT_NE(text.find("alias=\"</script><img src=x onerror=alert(1)>\\\"\\\\\"} 1"), std::string::npos);
}

TEST(Metrics, HostsBeyondTheLimitAreSummedAndIdleOnesLeftOut) {
    // The fixture's hosts have 100 and 50 bytes and the added one has 30. A limit of 2 or 1 sums
    // the smallest hosts into other, so limit 1 gives 50 + 30 = 80. A host last active 3600 s
    // before unixTime 1000 is dropped rather than summed.
    struct Case {
        std::size_t limit;
        int64_t idleHostLastActive;
        int hostSeries;  // address series besides "other"
        bool other;
        uint64_t otherLocalTcpUp;
    } cases[] = {
        {10, 1000, 3, false, 0},
        {2, 1000, 2, true, 30},        // the host with the fewest bytes goes to "other"
        {1, 1000, 1, true, 80},        // 50 + 30
        {10, 1000 - 3600, 2, false, 0},  // the idle host is gone
    };
    for (const Case& c : cases) {
        auto s = test::MakeSnapshot();
        s->unixTime = 1000;
        s->hosts.push_back(test::MakeHost(0xC0A80003, "192.168.0.3", "", 30, c.idleHostLastActive));
        s->hosts[1].alias = "b";
        if (c.idleHostLastActive != 1000) s->hosts.back().lastActive = c.idleHostLastActive;
        const std::string text = MetricsText(*s, c.limit);
        // Every real address in these cases starts with 1, so this prefix counts host series and
        // skips other; each kept host gives eight lines.
        const int series = CountLines(text, "ombrixview_host_bytes_total{address=\"1");
        EXPECT_EQ(series, c.hostSeries * 8) << c.limit;
        EXPECT_EQ(CountLines(text, "ombrixview_host_info{"), c.hostSeries);
        const std::string other = "ombrixview_host_bytes_total{address=\"other\",direction=\"up\",scope=\"local\","
                                  "protocol=\"tcp\"} " + std::to_string(c.otherLocalTcpUp) + "\n";
        EXPECT_EQ(text.find(other) != std::string::npos, c.other) << c.limit;
    }
}

TEST(Metrics, LabelValuesAreEscaped) {
    EXPECT_EQ(MetricsLabel("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
    EXPECT_EQ(MetricsLabel("\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ombrix
