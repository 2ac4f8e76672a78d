#include "store/ServerStore.h"

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "store/Connection.h"
#include "store/DatabaseLock.h"
#include "store/pg/PgReaders.h"
#include "store/pg/PgWriterSession.h"

namespace ombrix {
namespace {

class SiteBackend final : public StoreBackend {
public:
    explicit SiteBackend(StoreLocation location)
        : location_(std::move(location)), writer_(std::make_shared<PgWriterSession>(location_)) {}

    // Every table object has a handle on the one writer session (store/SessionBudget.h).
    std::shared_ptr<Connection> Open() override { return writer_->Handle(); }
    std::shared_ptr<Connection> OpenReader(std::chrono::milliseconds wait) override {
        return BorrowPgReader(location_, wait);
    }
    bool LendsReaderSessions() const override { return true; }

    std::unique_ptr<DatabaseLock> Lock(Problem& refusal) override {
        auto site = LockSite(location_, refusal);
        if (!site) return nullptr;
        HoldSiteLockForWrites(site);
        return DatabaseLock::Holding(std::move(site));
    }

    std::string Describe() const override { return DescribeSite(location_); }

    // A folder per site and server in the working folder: the server's name as Describe
    // gives it (host, port, database), hashed into the folder's name.
    std::string SnapshotAnchor() const override {
        uint32_t hash = 2166136261u;
        for (const unsigned char c : Describe()) hash = (hash ^ c) * 16777619u;
        char folder[96];
        std::snprintf(folder, sizeof folder, "site-%s-%08x/", location_.site.c_str(), static_cast<unsigned>(hash));
        return std::string(folder) + "Ombrix_DB.mdb";
    }

    // The table objects share one writer session: one writes at a time.
    bool TakesConcurrentWriters() const override { return false; }

private:
    StoreLocation location_;
    std::shared_ptr<PgWriterSession> writer_;
};

}  // namespace

std::shared_ptr<StoreBackend> MakeStoreBackend(const StoreLocation& location, const std::string& file) {
    if (!location.OnServer()) return MakeFileBackend(file);
    return std::make_shared<SiteBackend>(location);
}

std::shared_ptr<Connection> OpenConnection(const StoreLocation& location, const std::string& file) {
    return location.OnServer() ? OpenPgConnection(location) : OpenSqliteConnection(file);
}

std::optional<std::string> CheckSiteName(const std::string& site) {
    if (site.empty() || site.size() > 63) {
        return "the site name \"" + site + "\" is refused: it needs 1 to 63 letters, digits, '_' or '-'.";
    }
    for (unsigned char c : site) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) {
            return "the site name \"" + site + "\" is refused: only letters, digits, '_' and '-' may be used.";
        }
    }
    // The server keeps names beginning with pg_ for itself.
    if (site.rfind("pg_", 0) == 0 || site == "information_schema") {
        return "the site name \"" + site + "\" is refused: the server keeps it for itself.";
    }
    // Every user of the database may write into the shared schema: a site there would mix
    // with whatever else it holds.
    if (strcasecmp(site.c_str(), "public") == 0) {
        return "the site name \"" + site + "\" is refused: it is the database's shared schema; give the LAN a name "
               "of its own.";
    }
    return std::nullopt;
}

std::optional<std::string> MakeStoreLocation(const std::string& database, const std::string& site,
                                             StoreLocation& out) {
    out = StoreLocation{};
    if (database.empty()) {
        if (!site.empty()) return std::string("--site needs --database: sites are kept on a PostgreSQL server.");
        return std::nullopt;
    }
    if (auto error = CheckServerUri(database)) return error;
    std::string name = site;
    if (name.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        name = host;
        name = name.substr(0, name.find('.'));  // the host's own name, without its domain
        if (CheckSiteName(name)) {
            return "the host name \"" + std::string(host) + "\" is no site name: give one with --site NAME.";
        }
    }
    if (auto error = CheckSiteName(name)) return error;
    out.server = database;
    out.site = name;
    return std::nullopt;
}

}  // namespace ombrix
