#pragma once
// Copies the history of one store into another: a database file into a site of a
// PostgreSQL server, or a site into a file, so that an office can move its history.
//
// Every row of every table of the layout (the nine) is copied with its ID and every
// column, empty columns staying empty, in one transaction on the target: the target has
// all of it or, after a failure, nothing new. A target table that already holds rows is refused before anything
// is written (the copy would mix two histories). Both stores are locked for the copy, as
// for a run, so no monitor writes to either meanwhile.
//
// Thread: the calling thread only. Errors: the text of the failure, or nullopt.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store/ServerStore.h"

namespace ombrix {

struct StoreEnd {
    StoreLocation location;  // on a server: the site
    std::string file;        // otherwise: the database file
    std::shared_ptr<StoreBackend> Store() const { return MakeStoreBackend(location, file); }
    std::string Describe() const { return Store()->Describe(); }
};

// Reads the FROM and TO of --copy-database: a postgresql:// URI is `site` on that server
// (the host name when empty), anything else a database file path. The error text when one
// is refused (a password in the URI, a bad site name, both the same kind of store).
std::optional<std::string> ReadCopyEnds(const std::string& from, const std::string& to, const std::string& site,
                                        StoreEnd& source, StoreEnd& target);

// `progress` hears of each table when its rows are copied (table, rows).
std::optional<std::string> CopyDatabase(const StoreEnd& source, const StoreEnd& target,
                                        const std::function<void(const std::string&, int64_t)>& progress = {});

}  // namespace ombrix
