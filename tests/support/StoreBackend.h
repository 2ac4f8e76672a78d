#pragma once
// The two stores the table objects run on, for tests that run one table of cases against
// both: the SQLite file of the working folder, and a site of its own on the PostgreSQL
// test server that scripts/test.sh starts (OMBRIX_TEST_PG). Without a server the server
// cases skip, saying so loudly.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/ServerStore.h"

namespace ombrix::testing {

enum class Backend { File, Server };

inline const std::vector<Backend> kBothBackends = {Backend::File, Backend::Server};
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// The test server's URI; empty when none was given.
std::string TestServer();
inline constexpr const char* kNoServer =
    "SKIPPED LOUDLY: no PostgreSQL test server (OMBRIX_TEST_PG is not set; scripts/test.sh starts one)";

// A fresh site name for this test (letters, digits and '_'), unique in this process.
std::string FreshSiteName(const std::string& hint = {});

// For its lifetime, the process's store: the file (as it is), or a fresh site on the test
// server, dropped with its rows at the end.
class UseBackend {
public:
    explicit UseBackend(Backend backend, const std::string& site = {});
    ~UseBackend();
    UseBackend(const UseBackend&) = delete;
    UseBackend& operator=(const UseBackend&) = delete;
    const StoreLocation& Location() const { return location_; }

private:
    StoreLocation location_;
};

// Runs statements on the test server as its owner (outside any site); throws on failure.
void ServerExec(const std::string& sql);
// The first value of a query run on the test server as its owner, on a session of its
// own (it is not one of the program's); throws on failure.
int64_t ServerCount(const std::string& sql);
// The sessions this process holds on the test server (by the application name the store
// gives its sessions).
int64_t OwnServerSessions();
// Drops a site with everything in it (nothing when it is missing).
void DropSite(const std::string& site);

// A count over the current store with the store's own connection: sql in the store's
// common SQL (double-quoted names, '?' values).
int64_t StoreCount(const std::string& sql, const std::vector<SqlParam>& params = {});
void StoreExec(const std::string& sql, const std::vector<SqlParam>& params = {});

// In a fixture's SetUp: skips the server cases without a server.
#define OMBRIX_SKIP_WITHOUT_SERVER(backend)                                                  \
    do {                                                                                     \
        if ((backend) == ::ombrix::testing::Backend::Server &&                              \
            ::ombrix::testing::TestServer().empty()) {                                       \
            GTEST_SKIP() << ::ombrix::testing::kNoServer;                                    \
        }                                                                                    \
    } while (0)

}  // namespace ombrix::testing
