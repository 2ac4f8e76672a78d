// The web request sniffer's matching rules, on whole segments and through the analyzer.

#include <gtest/gtest.h>

#include "AnalyzerFixture.h"
#include "capture/WebRequestSniffer.h"

namespace ombrix::testing {
namespace {

using frames::Addr;
using frames::HttpRequest;

// The request's texts copied out, so the segment may be a temporary.
struct Parsed {
    std::string path;
    std::string host;
};
std::optional<Parsed> Parse(const Bytes& segment) {
    const auto request = ParseWebRequest(segment.data(), segment.size());
    if (!request) return std::nullopt;
    return Parsed{std::string(request->RequestPath), std::string(request->HostName)};
}
Bytes ToPort80(std::string_view payload, uint8_t dataOffsetWords = 5) {
    return frames::TcpSegment(3000, 80, payload, dataOffsetWords);
}

TEST(WebRequestSnifferTest, MatchingRules) {
    struct Case {
        const char* what;
        std::string payload;
        bool recorded;
        const char* path;
        const char* host;
    } cases[] = {
        {"request line then host line",
         HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"}), true, "/index.html",
         "www.example.com"},
        {"root path", HttpRequest("GET / HTTP/1.1", {"Host: a.kr"}), true, "/", "a.kr"},
        {"image", HttpRequest("GET /images/logo.gif HTTP/1.1", {"Host: a.kr"}), false, "", ""},
        {"cgi", HttpRequest("GET /cgi-bin/q HTTP/1.1", {"Host: a.kr"}), true, "/cgi-bin/q", "a.kr"},
        {"asp", HttpRequest("GET /main.asp HTTP/1.1", {"Host: a.kr"}), true, "/main.asp", "a.kr"},
        {"jsp with query", HttpRequest("GET /x.jsp?a=1 HTTP/1.1", {"Host: a.kr"}), true,
         "/x.jsp?a=1", "a.kr"},
        {"case-sensitive markers", HttpRequest("GET /Index.HTM HTTP/1.1", {"Host: a.kr"}), false,
         "", ""},
        {"HTTP/1.0 never matches", HttpRequest("GET /index.html HTTP/1.0", {"Host: a.kr"}), false,
         "", ""},
        {"capital H before the host line",
         HttpRequest("GET /index.html HTTP/1.1", {"Accept-Language: HU", "Host: a.kr"}), true,
         "/index.html", ""},
        {"no host line at all, no later H", "GET /index.html HTTP/1.1\r\n\r\n", false, "", ""},
        {"host line without carriage return", "GET /a.htm HTTP/1.1\r\nHost: a.kr", true, "/a.htm",
         ""},
        {"host name at the very end", "GET /a.htm HTTP/1.1\r\nHost: ", false, "", ""},
        {"POST is not GET", HttpRequest("POST /a.htm HTTP/1.1", {"Host: a.kr"}), false, "", ""},
        {"partial GET then GET", HttpRequest("GEGET /a.htm HTTP/1.1", {"Host: a.kr"}), true,
         "/a.htm", "a.kr"},
        {"partial HTTP then HTTP/1.1", HttpRequest("GET /a.htm HTTHTTP/1.1", {"Host: a.kr"}), true,
         "/a.htm HT", "a.kr"},
        {"GET directly followed by the version", HttpRequest("GETHTTP/1.1", {"Host: a.kr"}), false,
         "", ""},
        {"cut inside the request line", "GET /index.htm", false, "", ""},
        {"cut inside the version", "GET /index.htm HTTP/1.", false, "", ""},
        {"only GET", "GET", false, "", ""},
        {"empty payload", "", false, "", ""},
        {"NUL ends the path", std::string("GET /a\0b.htm HTTP/1.1\r\nHost: a.kr\r\n", 34), false,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = Parse(ToPort80(c.payload));
        ASSERT_EQ(request.has_value(), c.recorded);
        if (!request) continue;
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->host, c.host);
    }
}

TEST(WebRequestSnifferTest, LongTextsAreCutTo254Bytes) {
    // The markers are looked for in the cut path: "htm" must lie in its first 254 bytes.
    const std::string longPath = "/htm/" + std::string(300, 'a');
    const std::string longHost(400, 'h');
    const auto request =
        Parse(ToPort80(HttpRequest("GET " + longPath + " HTTP/1.1", {"Host: " + longHost})));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, longPath.substr(0, 254));
    EXPECT_EQ(request->host.size(), 254u);
    EXPECT_FALSE(
        Parse(ToPort80(HttpRequest("GET /" + std::string(300, 'a') + ".htm HTTP/1.1", {}))));
}

TEST(WebRequestSnifferTest, SearchStartsTwentyBytesIntoTheHeader) {
    // TCP options (data offset 8 words) are searched as if they were payload: a "GET" in
    // them starts the match; one at bytes 0-19 of the header is never seen.
    Bytes segment = ToPort80("HTTP/1.1\r\nHost: a.kr\r\n", 8);
    const std::string_view inOptions = "GET /ab.htm ";  // bytes 20-31
    std::copy(inOptions.begin(), inOptions.end(), segment.begin() + 20);
    const auto request = Parse(segment);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/ab.htm");
    EXPECT_EQ(request->host, "a.kr");

    Bytes hidden = frames::TcpSegment(3000, 80, "");
    hidden.resize(20);
    const std::string tail = " / HTTP/1.1\r\nHost: a.kr\r\n";
    hidden[16] = 'G';
    hidden[17] = 'E';
    hidden[18] = 'T';
    hidden.insert(hidden.end(), tail.begin(), tail.end());
    EXPECT_FALSE(Parse(hidden));
}

TEST(WebRequestSnifferTest, OnlyDestinationPort80) {
    const std::string request = HttpRequest("GET / HTTP/1.1", {"Host: a.kr"});
    EXPECT_TRUE(Parse(frames::TcpSegment(5000, 80, request)));
    EXPECT_FALSE(Parse(frames::TcpSegment(80, 5000, request)));
    EXPECT_FALSE(Parse(frames::TcpSegment(5000, 8080, request)));
}

TEST(WebRequestSnifferTest, EveryCutOfARequestIsSafe) {
    // Each prefix is parsed from its own exactly-sized heap block, so AddressSanitizer
    // catches any read past the end.
    const Bytes full = ToPort80(HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"}));
    for (std::size_t n = 0; n <= full.size(); ++n) {
        auto block = std::make_unique<uint8_t[]>(n);
        std::copy_n(full.begin(), n, block.get());
        const auto request = ParseWebRequest(block.get(), n);
        if (request) {
            EXPECT_EQ(request->RequestPath, "/index.html");
        }
    }
}

class SnifferAnalyzerTest : public AnalyzerTest {};

TEST_F(SnifferAnalyzerTest, OneEntryPerSourceCountsEveryRequest) {
    Feed(frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80,
                     HttpRequest("GET /a.html HTTP/1.1", {"Host: a.kr"})));
    Feed(frames::Tcp("192.168.0.10", 3001, "2.2.2.2", 80,
                     HttpRequest("GET /b.html HTTP/1.1", {"Host: b.kr"})));
    Feed(frames::Tcp("192.168.0.10", 3002, "2.2.2.2", 80,
                     HttpRequest("GET /b.gif HTTP/1.1", {"Host: b.kr"})));
    // Download, local and outside traffic to port 80 is not examined.
    const std::string page = HttpRequest("GET / HTTP/1.1", {"Host: c.kr"});
    Feed(frames::Tcp("1.1.1.1", 3000, "192.168.0.11", 80, page));
    Feed(frames::Tcp("192.168.0.12", 3000, "192.168.0.13", 80, page));
    Feed(frames::Tcp("3.3.3.3", 3000, "4.4.4.4", 80, page));

    VisitTable visits;
    Analyzer().TakeVisitTable(visits);
    ASSERT_EQ(visits.Count(), 1u);
    const VisitEntry* e = visits.Find(Addr("192.168.0.10"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Count, 2u);
    EXPECT_EQ(e->Record.RequestPath, "/a.html");
    EXPECT_EQ(e->Record.HostName, "a.kr");
    EXPECT_EQ(e->Record.Destination, Addr("1.1.1.1"));
}

TEST_F(SnifferAnalyzerTest, SearchEndsAtTheDatagramNotTheCapture) {
    // Bytes after the IPv4 total length (Ethernet padding, junk) are never searched.
    const std::string request = HttpRequest("GET / HTTP/1.1", {"Host: a.kr"});
    Bytes frame = frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80, request,
                              frames::Ipv4Options{5, 0, static_cast<int>(40 + 10)});
    Feed(frame);
    VisitTable visits;
    Analyzer().TakeVisitTable(visits);
    EXPECT_TRUE(visits.Empty());
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalUp, 50u);
}

// Host names and paths are stored as valid UTF-8: raw bytes that are not become U+FFFD,
// and the 254-byte cut never splits a character. Valid text is stored as it came.
TEST_F(SnifferAnalyzerTest, RecordedTextsAreValidUtf8) {
    const std::string hangul = "\xED\x95\x9C";  // 한, 3 bytes
    std::string korean;
    while (korean.size() + 3 <= 300) korean += hangul;  // 100 characters: 300 bytes
    std::string cutKorean;
    while (cutKorean.size() + 3 <= 254) cutKorean += hangul;  // 84 characters: 252 bytes
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string host;
        std::string path;
        std::string storedHost;
        std::string storedPath;
    } cases[] = {
        {"ascii", "www.example.com", "/a.html", "www.example.com", "/a.html"},
        {"valid korean", "한국.kr", "/검색.html", "한국.kr", "/검색.html"},
        {"raw 0xFF bytes", "a\xFF\xFE.kr", "/\xFFx.htm", "a" + fffd + fffd + ".kr", "/" + fffd + "x.htm"},
        {"broken sequence", "\xED\x95.kr", "/\xC0\xAF.htm", fffd + ".kr", "/" + fffd + fffd + ".htm"},
        {"korean longer than 254 bytes", korean, "/a.htm?q=" + korean, cutKorean, "/a.htm?q=" + korean.substr(0, 243)},
    };
    uint32_t source = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = "192.168.0." + std::to_string(source++);
        Feed(frames::Tcp(from, 3000, "1.1.1.1", 80,
                         HttpRequest("GET " + c.path + " HTTP/1.1", {"Host: " + c.host})));
        VisitTable visits;
        Analyzer().TakeVisitTable(visits);
        const VisitEntry* e = visits.Find(Addr(from));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Record.HostName, c.storedHost);
        EXPECT_EQ(e->Record.RequestPath, c.storedPath);
    }
}

TEST_F(SnifferAnalyzerTest, RequestLogIsCreatedEmpty) {
    {
        std::FILE* f = std::fopen(dir.File("httpreq.log").c_str(), "w");
        std::fputs("old", f);
        std::fclose(f);
    }
    Analyzer();
    EXPECT_EQ(std::filesystem::file_size(dir.File("httpreq.log")), 0u);
}

}  // namespace
}  // namespace ombrix::testing
