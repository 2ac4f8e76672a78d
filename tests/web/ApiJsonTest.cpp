/*
 * Checks the JSON text the web API builds: JsonQuoted on hostile strings, and HostsJson, RunJson
 * and HostJson over the snapshot from MakeSnapshot. Each answer is searched for exact fragments
 * rather than parsed, so key order, spacing and number formatting all have to match for a check to
 * pass.
 */
#include <gtest/gtest.h>

#include "WebFixtures.h"
#include "web/ApiJson.h"
#include "web/JsonText.h"

namespace ombrix {
namespace {

TEST(JsonQuoted, HostileTextsCannotLeaveTheString) {
    // Each case pairs a raw input with its whole quoted output. The input is a std::string so that
    // the nul case, built with an explicit length of 5, keeps its zero byte and the bytes after
    // it.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"</script>", "\"\\u003c/script\\u003e\""},
        {"a&b", "\"a\\u0026b\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"line\nfeed\r\t", "\"line\\nfeed\\r\\t\""},
        {"\xE2\x80\xA8sep\xE2\x80\xA9", "\"\\u2028sep\\u2029\""},
        {"\xFF\xFE", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // not UTF-8: replacement characters
        {"한글", "\"한글\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonQuoted(c.in), c.out) << c.in;
}

TEST(ApiJson, HostsAreNumbersAndEscapedTexts) {
    const auto s = test::MakeSnapshot();
    // A limit of 100 is above the fixture's two hosts. The values 100 and 200 are the first host's
    // bytes and twice them, and 2.25 is the third value of its speed.
    const std::string json = HostsJson(*s, 100);
    EXPECT_EQ(json.find('<'), std::string::npos);
    EXPECT_NE(json.find("\"total\":2"), std::string::npos);
    EXPECT_NE(json.find("\"localTcpUp\":100"), std::string::npos);
    EXPECT_NE(json.find("\"internetTcpDown\":200"), std::string::npos);
    EXPECT_NE(json.find("\"internetDown\":2.25"), std::string::npos);
    EXPECT_NE(json.find("\"columns\":[{\"stringId\":2,\"header\":\"IP\"}"), std::string::npos);
    EXPECT_NE(json.find("\\u003c/script\\u003e"), std::string::npos);
    // The limit bounds the rows, not the total.
    const std::string one = HostsJson(*s, 1);
    EXPECT_NE(one.find("\"total\":2"), std::string::npos);
    EXPECT_EQ(one.find("192.168.0.2"), std::string::npos);
}

TEST(ApiJson, RunStateCarriesOffsetStoreAndCategories) {
    auto s = test::MakeSnapshot();
    s->store.reachable = false;
    s->store.since = "2026-12-14T09:59:00";
    s->store.waitingSteps = 4;
    s->droppedFrames = 12;
    // stepMilliseconds 0.383 is the fixture's 0.000383 seconds times 1000. The first and last of
    // the six categoryDown values appear under web and other.
    const std::string json = RunJson(*s, "ko");
    for (const char* part : {"\"language\":\"ko\"", "\"utcOffset\":\"+09:00\"", "\"time\":\"2026-12-14T10:00:00\"",
                             "\"reachable\":false", "\"since\":\"2026-12-14T09:59:00\"", "\"waitingSteps\":4",
                             "\"droppedFrames\":12", "\"stepMilliseconds\":0.383", "\"frames\":4242",
                             "{\"name\":\"web\",\"down\":1,\"up\":0}",
                             "{\"name\":\"other\",\"down\":6,\"up\":0}"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

TEST(ApiJson, HostAnswerHasItsSpeedHistory) {
    const auto s = test::MakeSnapshot();
    const std::vector<SpeedPoint> speeds = {{0, {1, 2, 3, 4}}, {3, {5, 6, 7, 8}}};
    const std::string json = HostJson(*s, s->hosts[0], speeds);
    EXPECT_NE(json.find("\"host\":{\"address\":\"192.168.0.1\""), std::string::npos);
    EXPECT_NE(json.find("\"internetUp\":8}]"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
