#include "store/pg/PgUri.h"

#include <libpq-fe.h>

#include "store/ServerStore.h"
#include "store/pg/PgValues.h"

namespace ombrix {

// Only options that carry a value are kept, so a parse failure and a string that sets nothing both
// give an empty map.
std::map<std::string, std::string> ParseConninfo(const std::string& uri, std::string* error) {
    std::map<std::string, std::string> out;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    if (!options) {
        if (error) *error = pg::MessageText(message);
        PQfreemem(message);
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val) out[o->keyword] = o->val;
    }
    PQconninfoFree(options);
    return out;
}

std::string ServerText(const std::string& host, const std::string& port, const std::string& db) {
    // With host "db", port "5432" and database "x", this gives "the PostgreSQL server db:5432
    // (database x)". With no host and port "5433", it gives "the PostgreSQL server on the local
    // socket 5433".
    std::string text = "the PostgreSQL server " + (host.empty() ? std::string("on the local socket") : host);
    if (!port.empty()) text += (host.empty() ? " " : ":") + port;
    if (!db.empty()) text += " (database " + db + ")";
    return text;
}

std::string SiteText(const std::string& site, const std::string& host, const std::string& port,
                     const std::string& db) {
    return "the site " + site + " on " + ServerText(host, port, db);
}

std::optional<std::string> CheckServerUri(const std::string& uri) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (uri.rfind("postgresql://", 0) != 0 && uri.rfind("postgres://", 0) != 0) {
        return "--database takes a postgresql:// URI (without it, the database file " + std::string("Ombrix_DB.mdb") +
               " of the working folder is used): " + uri;
    }
    std::string error;
    const auto parsed = ParseConninfo(uri, &error);
    if (parsed.empty()) return "the database URI cannot be read: " + error;
    const auto password = parsed.find("password");
    // Only a password with a value is refused; an empty password= passes.
    if (password != parsed.end() && !password->second.empty()) {
        return "a password in the database URI is refused: every user of this machine can read a program's "
               "command line. Put it in ~/.pgpass (or the file PGPASSFILE names), or use a service of "
               "~/.pg_service.conf.";
    }
    // A key's password, or a password file of the caller's choosing, is a secret as well.
    for (const char* secret : {"sslpassword", "passfile"}) {
        const auto found = parsed.find(secret);
        // The first present, non-empty one is named in the refusal.
        if (found == parsed.end() || found->second.empty()) continue;
        return std::string("the parameter ") + secret +
               " in the database URI is refused: every user of this machine can read a program's command "
               "line, and the program reads passwords only from ~/.pgpass (or the file PGPASSFILE names) "
               "or a service of ~/.pg_service.conf.";
    }
    return std::nullopt;
}

std::string DescribeSite(const StoreLocation& location) {
    // No error is asked for: an unreadable server string gives empty parts, and so "on the local
    // socket".
    const auto parsed = ParseConninfo(location.server, nullptr);
    auto get = [&](const char* k) {
        auto it = parsed.find(k);
        return it == parsed.end() ? std::string() : it->second;
    };
    return SiteText(location.site, get("host"), get("port"), get("dbname"));
}

}  // namespace ombrix
