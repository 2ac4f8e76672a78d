/*
 * Helpers that point the process's store either at the SQLite file or at a per-test schema on the
 * PostgreSQL server named by OMBRIX_TEST_PG, and that run SQL directly against either. UseBackend
 * drops any schema of the same name, then installs the store for its location. On destruction it
 * switches back to the file store and drops the schema again. ServerExec and ServerCount each open
 * and close a libpq connection of their own, apart from the store's sessions, while StoreCount and
 * StoreExec go through the store's own connection.
 */
#include "StoreBackend.h"
#include "store/ServerStore.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "store/Recordset.h"

namespace ombrix::testing {

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::File ? "File" : "Server";
}

std::string TestServer() {
    const char* uri = std::getenv("OMBRIX_TEST_PG");
    return uri ? uri : "";
}

// Starts with "t", adds hint characters until the name holds 40 characters, and turns each
// character that is not an ASCII letter or digit into '_'. It then appends the pid and a counter.
// Example: hint "My Test" in process 123, on the third call, gives tMy_Test_123_2.
std::string FreshSiteName(const std::string& hint) {
    static std::atomic<int> next{0};
    std::string name = "t";
    for (char c : hint) {
        if (name.size() >= 40) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += ok ? c : '_';
    }
    return name + "_" + std::to_string(getpid()) + "_" + std::to_string(next++);
}

// For Server, an empty site takes a name built from the running test's name. Any site of that name
// is dropped first, so the test starts empty. For File, location_ stays as constructed.
UseBackend::UseBackend(Backend backend, const std::string& site) {
    if (backend == Backend::Server) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        location_.server = TestServer();
        location_.site = site.empty() ? FreshSiteName(test ? test->name() : "") : site;
        DropSite(location_.site);
    }
    SetDefaultStore(MakeStoreBackend(location_));
}

// The default store is switched back first, then the site is dropped. Exceptions from the drop are
// caught, since one thrown out of a destructor would terminate the run.
UseBackend::~UseBackend() {
    SetDefaultStore(MakeFileBackend());
    if (location_.OnServer()) {
        try {
            DropSite(location_.site);
        } catch (const std::exception&) {
            // A stopped server keeps the site; the next start of the folder is fresh anyway.
        }
    }
}

void ServerExec(const std::string& sql) {
    PGconn* conn = PQconnectdb(TestServer().c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string error = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("test server: " + error);
    }
    // The empty processor silences server notices, such as the one DROP SCHEMA IF EXISTS gives for
    // a missing schema.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(conn, sql.c_str());
    // Both plain commands and row-returning queries count as success. The error text is copied
    // before PQclear frees the result.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("test server: " + sql + ": " + error);
}

int64_t ServerCount(const std::string& sql) {
    PGconn* conn = PQconnectdb(TestServer().c_str());
    // r stays null when the connection failed, and PQclear accepts null. Only a result with
    // exactly one row counts; its first column is parsed in base 10.
    PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
    const bool ok = r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    const std::string error = PQerrorMessage(conn);
    const int64_t value = ok ? std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10) : 0;
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("test server: " + sql + ": " + error);
    return value;
}

// Counts only sessions whose application name is ombrixview, a space, this pid and '@' followed by
// anything, so sessions of other test processes are left out.
int64_t OwnServerSessions() {
    return ServerCount("SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'ombrixview " +
                       std::to_string(getpid()) + "@%'");
}

// Double quotes keep the name exactly as written. CASCADE removes the schema's tables with it.
void DropSite(const std::string& site) { ServerExec("DROP SCHEMA IF EXISTS \"" + site + "\" CASCADE"); }

int64_t StoreCount(const std::string& sql, const std::vector<SqlParam>& params) {
    // Opens a connection of its own through OpenConnection on each call.
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    return static_cast<int64_t>(conn->QueryNumber(sql, params, -1));
}

void StoreExec(const std::string& sql, const std::vector<SqlParam>& params) {
    OpenConnection(CRecordset::kDatabaseFile)->Execute(sql, params);
}

}  // namespace ombrix::testing
