/*
 * Tests the Whois client from its server list to its answer. List lines are parsed into suffix and
 * server entries, a server is chosen by a name's ending, and one query goes over TCP to a
 * LoopbackServer whose received requests can be checked. The answer is split into bounded table
 * rows, and RunWhois combines these steps into a run that writes one column to a recording list.
 */
#include "tools/WhoisClient.h"

#include <gtest/gtest.h>

#include <fstream>

#include "LoopbackServer.h"
#include "RecordingList.h"
#include "TempDir.h"
#include "common/Clock.h"
#include "common/Strings.h"
#include "tools/ToolRun.h"

namespace ombrix {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens the client's entries into suffix and server pairs so they compare in one EXPECT.
Entries EntriesOf(const CWhoisClient& client) {
    Entries entries;
    for (const auto& e : client.servers()) entries.emplace_back(e.suffix, e.server);
    return entries;
}

std::string WriteList(const testing::TempDir& dir, const std::string& content) {
    const std::string path = dir.File("WISList.xtt");
    // Binary mode keeps "\r\n" exactly as written, so the test sees what the loader does with
    // carriage returns.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(WhoisServerList, LineRules) {
    struct Case {
        const char* line;
        Entries expected;
    };
    // Lines of three or more characters are kept unless they start with "//". The suffix runs to
    // the first blank, and the server is everything after it.
    const Case cases[] = {
        {"", {}},
        {"ab", {}},               // two characters or fewer
        {"// .kr whois.kr", {}},  // comment
        {"//x", {}},
        {".kr whois.kr", {{".kr", "whois.kr"}}},
        {".jp whois.jp extra words",
         {{".jp", "whois.jp extra words"}}},         // rest after the first blank
        {"whois.example", {{"", "whois.example"}}},  // no blank: empty suffix
        {"abc", {{"", "abc"}}},
        {" .kr", {{"", ".kr"}}},  // blank first: empty suffix
        {"/ not a comment", {{"/", "not a comment"}}},
    };
    for (const auto& c : cases) {
        // A new client for each case, so the entries come from that line alone.
        CWhoisClient client("unused", 43);
        client.AddListLine(c.line);
        EXPECT_EQ(EntriesOf(client), c.expected) << '"' << c.line << '"';
    }
}

TEST(WhoisServerList, LoadsEntriesInFileOrderWithoutLineEnds) {
    testing::TempDir dir;
    const std::string path =
        WriteList(dir, "// servers\r\n.kr 127.0.0.2\r\n\r\nx\n.com 127.0.0.3\n127.0.0.4");
    CWhoisClient client(path, 43);
    ASSERT_TRUE(client.LoadServerList());
    EXPECT_EQ(EntriesOf(client),
              (Entries{{".kr", "127.0.0.2"}, {".com", "127.0.0.3"}, {"", "127.0.0.4"}}));
}

TEST(WhoisServerList, AMissingFileGivesNoEntries) {
    testing::TempDir dir;
    CWhoisClient client(dir.File("absent.xtt"), 43);
    EXPECT_FALSE(client.LoadServerList());
    EXPECT_TRUE(client.servers().empty());
}

TEST(WhoisChooseServer, ByTheEndingOfTheName) {
    testing::TempDir dir;
    const std::string path =
        WriteList(dir, ".kr 127.0.0.2\n.com 127.0.0.3\nlocalhost 127.0.0.5\n.net 127.0.0.4\n");
    struct Case {
        const char* name;
        const char* server;
    };
    // The ending runs from the last dot and must match a suffix exactly; a name with no match
    // takes the list's last entry.
    const Case cases[] = {
        {"example.kr", "127.0.0.2"},
        {"www.example.com", "127.0.0.3"},
        {"example.KR", "127.0.0.4"},  // case-sensitive: no entry, so the last one
        {"example.zz", "127.0.0.4"},
        {"localhost", "127.0.0.5"},  // no dot: the name is its own ending
        {"example.", "127.0.0.4"},   // the ending is "."
    };
    for (const auto& c : cases) {
        CWhoisClient client(path, 43);
        ASSERT_TRUE(client.LoadServerList());
        client.ChooseServer(c.name);
        // The entries hold dotted addresses, so the chosen name and its resolved address are the
        // same text.
        EXPECT_EQ(client.serverName(), c.server) << c.name;
        EXPECT_EQ(client.serverAddress(), c.server) << c.name;
    }
}

TEST(WhoisChooseServer, AListOfOnlyCommentsAndShortLinesKeepsTheDefaultServer) {
    testing::TempDir dir;
    CWhoisClient client(WriteList(dir, "// list\n\nab\n//.kr 127.0.0.2\n"), 43);
    EXPECT_TRUE(client.LoadServerList());
    EXPECT_TRUE(client.servers().empty());
    client.ChooseServer("example.kr");
    // With no entries at all, the choice keeps the default server.
    EXPECT_EQ(client.serverName(), CWhoisClient::kDefaultServer);
}

TEST(WhoisResolveDotted, GivesTheFirstAddressOrNothing) {
    EXPECT_EQ(CWhoisClient::ResolveDotted("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(CWhoisClient::ResolveDotted("localhost"), "127.0.0.1");
    // A name that does not resolve gives an empty string rather than an error.
    EXPECT_EQ(CWhoisClient::ResolveDotted("no-such-host.invalid"), "");
}

class WhoisQuery : public ::testing::Test {
protected:
    // A list that sends every name to the loopback server.
    CWhoisClient Client(uint16_t port) {
        // Each call writes the list file again and builds a client that reads it from dir_.
        return CWhoisClient(WriteList(dir_, ".test 127.0.0.1\n"), port);
    }
    testing::TempDir dir_;
};

TEST_F(WhoisQuery, SendsTheQueryBlankCrLfAndReturnsTheWholeAnswer) {
    const std::string answer = "Domain: abc.test\r\nStatus: ok\nno line feed at the end";
    testing::LoopbackServer server(answer);
    CWhoisClient client = Client(server.port());
    ASSERT_TRUE(client.LoadServerList());
    EXPECT_EQ(client.Query("abc.test"), answer);
    // The request is the query followed by a blank and "\r\n"; the answer comes back unchanged,
    // line ends included.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"abc.test \r\n"});
}

TEST_F(WhoisQuery, TextsThatDoNotFitOneRequestLineAreNotSent) {
    testing::LoopbackServer server("ok\n");
    // Plus the five characters of ".test", the first query is exactly kMaxQueryLength long; one
    // more character makes it too long.
    const std::string longest(CWhoisClient::kMaxQueryLength - 5, 'a');
    struct Case {
        std::string query;
        bool sent;
    };
    const Case cases[] = {
        {longest + ".test", true},
        {longest + "a.test", false},  // 509 characters
        {"a.test\r\nb.test", false},
        {std::string("a\0b.test", 8), false},
    };
    size_t expectedRequests = 0;
    for (const auto& c : cases) {
        CWhoisClient client = Client(server.port());
        ASSERT_TRUE(client.LoadServerList());
        // A refused query gives an empty answer and sends nothing to the server.
        EXPECT_EQ(client.Query(c.query), c.sent ? "ok\n" : "") << c.query.size();
        if (c.sent) ++expectedRequests;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), expectedRequests);
    // Only the first case was sent, so it must be the first request the server saw.
    EXPECT_EQ(requests[0], longest + ".test \r\n");
}

TEST_F(WhoisQuery, AnAnswerIsKeptUpToItsBound) {
    testing::LoopbackServer server(std::string(CWhoisClient::kMaxAnswerBytes + 5000, 'x'));
    CWhoisClient client = Client(server.port());
    ASSERT_TRUE(client.LoadServerList());
    // An answer 5,000 bytes over the bound is cut to exactly kMaxAnswerBytes.
    EXPECT_EQ(client.Query("big.test").size(), CWhoisClient::kMaxAnswerBytes);
}

TEST_F(WhoisQuery, ARefusedConnectionGivesAnEmptyAnswer) {
    uint16_t closedPort;
    {
        testing::LoopbackServer gone("");
        // The server closes on leaving this scope, so nothing listens on its port afterwards.
        closedPort = gone.port();
    }
    CWhoisClient client = Client(closedPort);
    ASSERT_TRUE(client.LoadServerList());
    EXPECT_EQ(client.Query("abc.test"), "");
}

TEST(WhoisAnswerLines, SplitAtLineFeeds) {
    struct Case {
        std::string answer;
        std::vector<std::string> rows;
    };
    // Only lines that end in a line feed become rows; one carriage return before the line feed is
    // dropped, while one inside a line stays.
    const Case cases[] = {
        {"one\ntwo\nthree\n", {"one", "two", "three"}},
        {"one\ntwo\nunfinished", {"one", "two"}},
        {"no line feed", {}},
        {"", {}},
        {"crlf\r\n\nlast\r\n", {"crlf", "", "last"}},
        {"inner\rcr\n", {"inner\rcr"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitAnswerLines(c.answer), c.rows) << c.answer;
}

TEST(WhoisAnswerLines, AreBoundedInNumberAndLengthWithoutSplittingACharacter) {
    // The second number limits the count of lines and the third limits each line's bytes.
    EXPECT_EQ(SplitAnswerLines("a\nb\nc\n", 2, 100), (std::vector<std::string>{"a", "b"}));
    // "가나" is two three-byte characters: four bytes keep only the first.
    EXPECT_EQ(SplitAnswerLines("가나\n", 10, 4), std::vector<std::string>{"가"});
    EXPECT_EQ(SplitAnswerLines("abcdef\n", 10, 3), std::vector<std::string>{"abc"});
}

TEST(WhoisRun, ListsTheAnswerLineByLineAndReturnsToIdle) {
    testing::LoopbackServer server("Domain Name: example.test\r\nRegistrar: none\r\ntrailing");
    testing::TempDir dir;
    std::atomic<int> running{1};
    testing::RecordingList list;
    int idles = 0;
    // No message box is given, so a failure here could not show a notice.
    ToolRunContext ctx{"example.test",
                       running,
                       list,
                       [&] { ++idles; },
                       SystemClock::Instance(),
                       nullptr,
                       ProbeSocketKind::Automatic,
                       {}};
    ctx.whois = WhoisSettings{WriteList(dir, ".test 127.0.0.1\n"), server.port()};
    RunWhois(ctx);
    // One column, titled with string 77 from the string table.
    EXPECT_EQ(list.columns(), std::vector<std::string>{LoadString(77)});
    EXPECT_EQ(list.columns()[0], "조회 결과");
    const auto rows = list.rows();
    // Two rows: "trailing" has no line feed and is dropped, and the "\r" of each line is removed.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "Domain Name: example.test");
    EXPECT_EQ(rows[1][0], "Registrar: none");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"example.test \r\n"});
    // The run returns to idle exactly once after writing its rows.
    EXPECT_EQ(idles, 1);
}

}  // namespace
}  // namespace ombrix
