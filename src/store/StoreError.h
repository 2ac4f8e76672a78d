#pragma once
// The one exception type of the store. Every failure of a table object (file missing,
// locked, read-only or not a database, a missing table or column, a refused filter, a
// failed query or update) raises it; what() is a complete sentence for a message box.

#include <stdexcept>
#include <string>

namespace ombrix {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& text, bool unreachable = false)
        : std::runtime_error(text), unreachable_(unreachable) {}
    // The store's server could not be reached (gone, or not back yet): nothing of the
    // failed operation was stored, and the same work may be tried again later.
    bool Unreachable() const { return unreachable_; }

private:
    bool unreachable_;
};

}  // namespace ombrix
