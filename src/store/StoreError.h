#pragma once
// The one exception type of the store. Every failure of a table object (file missing,
// locked, read-only or not a database, a missing table or column, a refused filter, a
// failed query or update) raises it. It carries the failure as a Problem (a code of the
// store's family and its fields, common/Problem.h) for whoever words it; what() is its
// fixed English sentence.

#include <stdexcept>
#include <string>

#include "common/Problem.h"

namespace ombrix {

class StoreError : public std::runtime_error {
public:
    // A sentence of the store's own (StoreOther), or of a server that cannot be reached
    // (StoreUnreachable).
    explicit StoreError(const std::string& text, bool unreachable = false)
        : StoreError(Problem(unreachable ? ProblemCode::StoreUnreachable : ProblemCode::StoreOther, {text})) {}
    // REQUIRES: problem.IsStoreProblem().
    explicit StoreError(Problem problem)
        : std::runtime_error(EnglishText(problem)), problem_(std::move(problem)) {}

    // The server could not be reached (gone, or not back yet): nothing of the failed
    // operation was stored, and the same work may be tried again later.
    bool Unreachable() const { return problem_.code == ProblemCode::StoreUnreachable; }
    const Problem& What() const { return problem_; }

private:
    Problem problem_;
};

}  // namespace ombrix
