#pragma once
// The rules of a server's URI (libpq's connection strings) and the words that name a site
// in messages. CheckServerUri and DescribeSite (store/ServerStore.h) are defined with
// them, in PgUri.cpp.
//
// Thread: any; nothing is kept between calls. Nothing here connects to a server.

#include <map>
#include <string>

namespace ombrix {

// The keyword values of a connection string (a URI or key=value pairs); empty when it
// cannot be read, with libpq's reason in `error` when one is given.
std::map<std::string, std::string> ParseConninfo(const std::string& uri, std::string* error);

// "the PostgreSQL server HOST:PORT (database DB)"; "on the local socket" without a host,
// and each part left out when it is empty.
std::string ServerText(const std::string& host, const std::string& port, const std::string& db);

// "the site SITE on " + ServerText(...).
std::string SiteText(const std::string& site, const std::string& host, const std::string& port,
                     const std::string& db);

}  // namespace ombrix
