#pragma once
// PgReaders: the process's reader sessions (store/StoreReader.h) on a PostgreSQL server,
// at most ReaderSessions() (store/SessionBudget.h) open at once. A reader borrows one and
// gives it back when its last owner lets go; an idle one stays open for the next. When
// all are lent, a borrower waits for one; past its wait it is refused, and no session
// beyond the budget is ever opened.
//
// Thread: any; the pool is the process's, under its own mutex.

#include <chrono>
#include <memory>

#include "store/ServerStore.h"

namespace ombrix {

class Connection;

// A read-only connection to the site at `location`: a session of the pool, read-only on
// the server and with the readers' longer answer deadline. Throws StoreError when the
// server cannot be reached or when every reader session stayed lent for `wait`.
std::shared_ptr<Connection> BorrowPgReader(const StoreLocation& location, std::chrono::milliseconds wait);

}  // namespace ombrix
