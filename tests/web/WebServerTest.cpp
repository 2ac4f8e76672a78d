// The server over real sockets on loopback: headers, refusals, logins, TLS, limits.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "WebFixtures.h"
#include "web/SnapshotBoard.h"
#include "web/WebLogins.h"
#include "web/WebServer.h"

namespace ombrix {
namespace {

// Publishes the fixture snapshot before each test. Start binds loopback unless the options name an
// endpoint, and Client connects to the chosen port with a 10 s read timeout.
class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override { board_.Publish(test::MakeSnapshot()); }

    void Start(WebServerOptions options = {}) {
        // Port 0 lets the system pick a free port, which Port() reports.
        if (options.endpoint.host.empty()) options.endpoint = {"127.0.0.1", 0, true};
        std::string error;
        server_ = WebServer::Start(options, board_, error);
        ASSERT_TRUE(server_) << error;
    }
    std::unique_ptr<httplib::Client> Client() {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        c->set_read_timeout(10, 0);
        return c;
    }

    SnapshotBoard board_;
    std::unique_ptr<WebServer> server_;
};

TEST_F(WebServerTest, AnswersCarryTheSecurityHeaders) {
    Start();
    auto client = Client();
    auto& c = *client;
    // Every kind of answer (page, script, API, metrics and a single host) must carry the same
    // framing and script rules, not only the page.
    for (const char* path : {"/", "/app.js", "/api/hosts", "/api/run", "/metrics", "/api/hosts/192.168.0.1"}) {
        const auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
        EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    }
    const auto page = c.Get("/");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The policy allows scripts only from the server's own files, so the page must carry none
    // inline.
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);  // no inline script
    const auto metrics = c.Get("/metrics");
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
}

// limit must be one number from 1 to 100000. Unknown parameters or sort keys get 400, a malformed
// address gets 400, but an unknown address or an encoded traversal path gets 404, and writes get
// 405 with an Allow header.
TEST_F(WebServerTest, BadRequestsGetClearJsonErrors) {
    Start();
    auto client = Client();
    auto& c = *client;
    struct Case {
        const char* path;
        int status;
    } cases[] = {
        {"/api/hosts?limit=abc", 400},      {"/api/hosts?limit=0", 400},
        {"/api/hosts?limit=100001", 400},   {"/api/hosts?limit=1&limit=2", 400},
        {"/api/hosts?sort=x", 400},         {"/api/run?x=1", 400},
        {"/api/hosts/1.2.3", 400},          {"/api/hosts/..%2f..%2fetc", 404},
        {"/api/hosts/10.0.0.9", 404},       {"/nothing.html", 404},
        {"/../../etc/passwd", 404},         {"/api/hosts?limit=1", 200},
    };
    for (const Case& x : cases) {
        const auto res = c.Get(x.path);
        ASSERT_TRUE(res) << x.path;
        EXPECT_EQ(res->status, x.status) << x.path;
        if (x.status != 200) {
            EXPECT_EQ(res->body.rfind("{\"error\":\"", 0), 0u) << x.path << " " << res->body;
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        }
    }
    httplib::Result writes[] = {c.Post("/api/hosts", "x", "text/plain"), c.Put("/api/run", "x", "text/plain"),
                                c.Delete("/api/hosts/192.168.0.1")};
    for (const httplib::Result& res : writes) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 405);
        EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD");
    }
}

// The formula cell comes back inside quotes, with its inner quotes doubled and an apostrophe
// before the =. The header row joins the column headers with commas and ends in CRLF.
TEST_F(WebServerTest, TheHostListDownloadsAsGuardedCsv) {
    auto s = test::MakeSnapshot();
    s->hosts[1].cells[1] = "=HYPERLINK(\"x\")";
    // The edited copy replaces the snapshot that SetUp published, before the server starts.
    board_.Publish(std::make_shared<WebSnapshot>(*s));
    Start();
    auto client = Client();
    auto& c = *client;
    const auto res = c.Get("/api/hosts.csv");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("IP,별칭,a,b\r\n"), std::string::npos);
}

// Supported languages are ranked by q value rather than by order, and region subtags are ignored.
// With no header, or no supported language, the default ko is used.
TEST_F(WebServerTest, TheLanguageFollowsAcceptLanguage) {
    WebServerOptions options;
    options.defaultLanguage = "ko";
    Start(options);
    auto client = Client();
    auto& c = *client;
    struct Case {
        const char* header;
        const char* language;
    } cases[] = {{"", "ko"}, {"en-US,en;q=0.9", "en"}, {"fr-FR, ko;q=0.5, en;q=0.4", "ko"},
                 {"de", "ko"}, {"ko-KR;q=0.2, en-GB;q=0.8", "en"}};
    for (const Case& x : cases) {
        httplib::Headers headers;
        // An empty header text means the request is sent without the header.
        if (*x.header) headers.emplace("Accept-Language", x.header);
        const auto res = c.Get("/api/run", headers);
        ASSERT_TRUE(res);
        EXPECT_NE(res->body.find(std::string("\"language\":\"") + x.language + "\""), std::string::npos) << x.header;
    }
}

// With maxStreams 2, the third stream gets 503. Each listener stops by returning false once a step
// event with step 8 has come, so both open streams must receive the published step.
TEST_F(WebServerTest, EventStreamsDeliverStepsAndAreBounded) {
    WebServerOptions options;
    options.maxStreams = 2;
    options.keepAliveEvery = std::chrono::milliseconds(200);
    Start(options);
    std::atomic<int> events{0};
    auto listen = [&] {
        auto client = Client();
        auto& c = *client;
        std::string received;
        c.Get("/api/events", [&](const char* data, size_t size) {
            received.append(data, size);
            if (received.find("event: step") != std::string::npos && received.find("\"step\":8") != std::string::npos) {
                ++events;
                return false;
            }
            return true;
        });
    };
    std::thread a(listen), b(listen);
    // Gives both listeners time to hold their streams before the third one asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto client = Client();
    auto& c = *client;
    const auto third = c.Get("/api/events");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 503);
    auto next = test::MakeSnapshot();
    next->step = 8;
    board_.Publish(next);
    a.join();
    b.join();
    EXPECT_EQ(events.load(), 2);
}

// Three connections that never send fill the two workers and the one queue slot, so a fourth
// request gets 503. After they close, requests are retried every 100 ms for up to about 10 s until
// one gets 200.
TEST_F(WebServerTest, ConnectionsBeyondTheQueueAreRefused) {
    WebServerOptions options;
    options.workers = 2;
    options.maxQueued = 1;
    Start(options);
    // Idle connections that never send a request hold the workers and the queue.
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(server_->Port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto client = Client();
    auto& c = *client;
    const auto res = c.Get("/api/run");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    for (int fd : idle) close(fd);
    // Once the workers have seen them closed, requests are served again.
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A new client on each try, so each try opens its own connection.
        const auto later = Client()->Get("/api/run");
        if (later) status = later->status;
    }
    EXPECT_EQ(status, 200);
}

TEST_F(WebServerTest, StartRefusesAWideAddressWithoutLoginsAndTls) {
    WebServerOptions options;
    options.endpoint = {"0.0.0.0", 0, false};
    std::string error;
    EXPECT_FALSE(WebServer::Start(options, board_, error));
    EXPECT_NE(error.find("--web-users"), std::string::npos);
}

// A certificate for 127.0.0.1 and a logins file, made in a folder of the test's own.
class TlsLoginTest : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("web-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " + (dir_ / "key.pem").string() +
                                    " -out " + (dir_ / "cert.pem").string() + " 2>/dev/null";
        // std::system returns 0 only when the command ran and succeeded, so a missing openssl
        // fails the setup here.
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::string error;
        ASSERT_TRUE(UpdatePasswordFile((dir_ / "users").string(), "admin", "s3cret pass", error)) << error;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void StartTls() {
        WebServerOptions options;
        options.files = {(dir_ / "users").string(), (dir_ / "cert.pem").string(), (dir_ / "key.pem").string()};
        Start(options);
    }
    // The client trusts only the generated certificate and checks the server against it.
    std::unique_ptr<httplib::SSLClient> TlsClient() {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->Port());
        c->set_ca_cert_path((dir_ / "cert.pem").string().c_str());
        c->enable_server_certificate_verification(true);
        return c;
    }

    std::filesystem::path dir_;
};

// No credentials and wrong credentials both get 401 with a Basic challenge. The right ones get 200
// and a Strict-Transport-Security header.
TEST_F(TlsLoginTest, LoginIsRefusedOrAcceptedOverTls) {
    StartTls();
    EXPECT_TRUE(server_->Tls());
    auto client = TlsClient();
    auto& c = *client;
    auto res = c.Get("/api/run");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 401);
    EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    c.set_basic_auth("admin", "wrong");
    EXPECT_EQ(c.Get("/api/run")->status, 401);
    c.set_basic_auth("admin", "s3cret pass");
    res = c.Get("/api/run");
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->get_header_value("Strict-Transport-Security"), "");
    // Plain HTTP to the TLS port is no way in.
    EXPECT_FALSE(Client()->Get("/api/run") && Client()->Get("/api/run")->status == 200);
}

// kFailures wrong passwords each get 401; after that the address gets 429 whatever password it
// sends.
TEST_F(TlsLoginTest, RepeatedFailuresSlowTheClientDown) {
    StartTls();
    auto client = TlsClient();
    auto& c = *client;
    c.set_basic_auth("admin", "guess");
    for (int i = 0; i < LoginThrottle::kFailures; ++i) EXPECT_EQ(c.Get("/metrics")->status, 401);
    EXPECT_EQ(c.Get("/metrics")->status, 429);
    c.set_basic_auth("admin", "s3cret pass");  // even the right password waits
    EXPECT_EQ(c.Get("/metrics")->status, 429);
}

// The certificate path points at no file, so Start must fail and name that file in its error.
TEST_F(TlsLoginTest, AMissingCertificateIsAnError) {
    WebServerOptions options;
    options.endpoint = {"127.0.0.1", 0, true};
    options.files = {"", (dir_ / "none.pem").string(), (dir_ / "key.pem").string()};
    std::string error;
    EXPECT_FALSE(WebServer::Start(options, board_, error));
    EXPECT_NE(error.find("none.pem"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
