#pragma once
// The store on a PostgreSQL server, as the programs' start-up and --copy-database see it:
// where it is (a server URI and a site, one schema per monitored LAN), the checks of the
// command line's values, and the StoreBackend of a site. Only src/store and src/app use
// this header; everything above reaches the store through StoreBackend.

#include <memory>
#include <optional>
#include <string>

#include "store/StoreBackend.h"

namespace ombrix {

class Connection;

// One site (a schema) of a PostgreSQL server.
struct StoreLocation {
    std::string server;  // a postgresql:// URI; empty: the database file
    std::string site;    // the site's name (checked by CheckSiteName)

    bool OnServer() const { return !server.empty(); }
};

// Checks --database and --site and fills `out`; an empty site means the host name. The
// error text when they are refused (not a postgresql:// URI, a password in it, a site name
// outside letters, digits, '_' and '-' or longer than 63 bytes).
std::optional<std::string> MakeStoreLocation(const std::string& database, const std::string& site,
                                             StoreLocation& out);
std::optional<std::string> CheckSiteName(const std::string& site);
// The refusal of a --database value: not a postgresql:// URI, unreadable, or holding a
// password.
std::optional<std::string> CheckServerUri(const std::string& uri);

// The server's part of a message: "the site NAME on the PostgreSQL server HOST:PORT
// (database DB)".
std::string DescribeSite(const StoreLocation& location);

// The store at `location`: its site, or the database file `file` when it names no server.
std::shared_ptr<StoreBackend> MakeStoreBackend(const StoreLocation& location,
                                               const std::string& file = "Ombrix_DB.mdb");
// A connection to the store at `location` (the site, or the file `file`).
std::shared_ptr<Connection> OpenConnection(const StoreLocation& location, const std::string& file);

// The session-level operations behind a site's backend (store/pg/PgSessionPool.cpp,
// store/pg/PgSiteLock.cpp). OpenPgConnection: a session of its own, for work outside the
// program's budget of sessions (--copy-database), waiting as long for an answer as a
// reader does (store/pg/PgWait.h); the backend's table objects share its
// writer session instead (store/pg/PgWriterSession.h).
std::shared_ptr<Connection> OpenPgConnection(const StoreLocation& location);
// Opens a connection to the site that holds the site's advisory lock for its life; null
// with the refusal in `refusal` when another program holds it ("another copy of ombrixview
// (process N on HOST) is already using the site ...") or the server cannot be reached.
std::shared_ptr<Connection> LockSite(const StoreLocation& location, Problem& refusal);
// Makes `site` (a connection of LockSite) the lock of this process's run: before each
// write, the process's other connections to that site check that its session still holds
// the lock. After the server restarted they take it again on a new session; when another
// program took the site meanwhile, every write throws a StoreError that counts as an
// unreachable store (the rows wait) and names that program, until the site is free again.
void HoldSiteLockForWrites(const std::shared_ptr<Connection>& site);

}  // namespace ombrix
