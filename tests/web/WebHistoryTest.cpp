// /api/history/TABLE over a real database file: the export's rows, their filters, the
// export's guard against formula cells, and refusals of bad choices.
#include <gtest/gtest.h>
#include <httplib.h>

#include "StoreBackend.h"
#include "TempDir.h"
#include "WebFixtures.h"
#include "store/Tables.h"
#include "web/SnapshotBoard.h"
#include "web/WebServer.h"

namespace ombrix {
namespace {

// Every visit falls in the same month and year, at minute 0 of the given day and hour.
DateTime At(int day, int hour) { return DateTime::FromParts(2026, 3, day, hour, 0); }

// Each test gets a file-backed store holding three visit rows, plus a server on loopback port 0
// and a client for it. Members are destroyed in reverse order, so client_ and server_ go before
// the board_ the server was started with.
class WebHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        CRecordset_VisitSite visits;
        visits.Open();
        // Two visits come from .10, on days 5 and 6, and one from .11 on day 6. The host names
        // carry markup and a leading formula for the escaping and CSV checks.
        for (const auto& [source, host, day] : {std::tuple{"192.168.0.10", "<img src=x onerror=alert(1)>", 5},
                                                {"192.168.0.10", "=HYPERLINK(\"http://x\")", 6},
                                                {"192.168.0.11", "example.org", 6}}) {
            visits.AddNew();
            visits.m_SourceIP = source;
            visits.m_DestinationIP = "93.184.216.34";
            visits.m_HostName = host;
            visits.m_SubAddress = "/";
            visits.m_AccCount = 2;
            visits.m_VisitTime = At(day, 9);
            visits.m_BeginTime = At(5, 8);
            visits.Update();
        }
        board_.Publish(test::MakeSnapshot());
        WebServerOptions options;
        options.endpoint = {"127.0.0.1", 0, true};
        std::string error;
        server_ = WebServer::Start(options, board_, error);
        ASSERT_TRUE(server_) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
    }

    testing::TempDir dir_{true};
    testing::UseBackend store_{testing::Backend::File};
    SnapshotBoard board_;
    std::unique_ptr<WebServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

// Rows are counted by occurrences of the sourceIp key. That gives three in all, two for .10, two
// from day 6 on, one for both filters, none up to day 4, and none in the empty violations table,
// which still answers 200.
TEST_F(WebHistoryTest, RowsAreChosenByTimeAndHost) {
    struct Case {
        const char* query;
        int rows;
    } cases[] = {
        {"/api/history/visits", 3},
        {"/api/history/visits?host=192.168.0.10", 2},
        {"/api/history/visits?from=2026-03-06", 2},
        {"/api/history/visits?from=2026-03-06&host=192.168.0.10", 1},
        {"/api/history/visits?to=2026-03-04", 0},
        {"/api/history/violations", 0},
    };
    for (const Case& c : cases) {
        const auto res = client_->Get(c.query);
        ASSERT_TRUE(res) << c.query;
        ASSERT_EQ(res->status, 200) << c.query << " " << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        std::size_t rows = 0;
        for (std::size_t at = res->body.find("\"sourceIp\""); at != std::string::npos;
             at = res->body.find("\"sourceIp\"", at + 1)) {
            ++rows;
        }
        EXPECT_EQ(rows, static_cast<std::size_t>(c.rows)) << c.query;
    }
    // A from and to on the same day still include that day's 09:00 visit, written with seconds.
    const auto json = client_->Get("/api/history/visits?from=2026-03-05&to=2026-03-05");
    EXPECT_NE(json->body.find("\"visitTime\":\"2026-03-05T09:00:00\""), std::string::npos) << json->body;
}

// The .10 export holds the formula host name. A leading apostrophe is put before the = so a
// spreadsheet shows it as text.
TEST_F(WebHistoryTest, CsvIsTheExportsWithFormulasGuarded) {
    const auto res = client_->Get("/api/history/visits?format=csv&host=192.168.0.10");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_NE(res->body.find("'=HYPERLINK"), std::string::npos) << res->body;
}

// All of these are refused alike: an unknown table, an unreadable date, a host that is not an
// address, an unknown format or parameter, a repeated host, and a host with quotes. Each answer is
// a JSON error.
TEST_F(WebHistoryTest, BadChoicesGetA400) {
    for (const char* query : {"/api/history/passwords", "/api/history/visits?from=yesterday",
                              "/api/history/visits?host=not-an-address", "/api/history/visits?format=xml",
                              "/api/history/visits?sort=1", "/api/history/visits?host=1.2.3.4&host=1.2.3.5",
                              "/api/history/visits?host=1.2.3.4'%20OR%20'1'='1"}) {
        const auto res = client_->Get(query);
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 400) << query << " " << res->body;
        EXPECT_EQ(res->body.rfind("{\"error\":", 0), 0u) << query;
    }
}

}  // namespace
}  // namespace ombrix
