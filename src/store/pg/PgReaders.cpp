/*
 * Pools the process's read-only PostgreSQL sessions for every site, capped at ReaderSessions().
 * Borrow reuses an idle session of the same server and site, or reserves a place and opens a new
 * session. The returned shared_ptr's deleter hands the session back to the pool. open_ counts
 * every lent and idle session under mutex_, and freed_ wakes borrowers who wait for a place.
 */
#include "store/pg/PgReaders.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "store/SessionBudget.h"
#include "store/StoreError.h"
#include "store/pg/PgConnection.h"

namespace ombrix {
namespace {

class ReaderPool {
public:
    static ReaderPool& Process() {
        static ReaderPool pool;
        return pool;
    }

    std::shared_ptr<Connection> Borrow(const StoreLocation& location, std::chrono::milliseconds wait) {
        std::unique_ptr<PgConnection> reader = TakeOrReserve(location, wait);
        if (reader) {
            reader->Renew();
        } else {
            // A failed open gives back the place reserved for it, so open_ never counts a session
            // that does not exist.
            try {
                reader = std::make_unique<PgConnection>(location, PgSession::Use::Reader);
                reader->Open();
            } catch (...) {
                Release();
                throw;
            }
        }
        // The deleter reaches the pool through Process(), the single static instance, so a reader
        // may outlive the call that lent it.
        return std::shared_ptr<Connection>(reader.release(), [](Connection* c) {
            Process().GiveBack(std::unique_ptr<PgConnection>(static_cast<PgConnection*>(c)));
        });
    }

private:
    // An idle session of `location`, or null with a place reserved for a new one.
    std::unique_ptr<PgConnection> TakeOrReserve(const StoreLocation& location, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                const StoreLocation& l = (*it)->Location();
                if (l.server != location.server || l.site != location.site) continue;
                std::unique_ptr<PgConnection> reader = std::move(*it);
                idle_.erase(it);
                return reader;
            }
            if (open_ < ReaderSessions()) {
                ++open_;
                return nullptr;
            }
            // With every place taken, an idle session of another site is closed outside the mutex,
            // so a slow close blocks no other borrower. Its place is then freed and the loop takes
            // it.
            if (!idle_.empty()) {  // another site's idle session makes room
                std::unique_ptr<PgConnection> other = std::move(idle_.front());
                idle_.erase(idle_.begin());
                lock.unlock();
                other.reset();
                lock.lock();
                --open_;
                continue;
            }
            // A wakeup only loops back to look again. The throw comes only once the deadline has
            // passed with no room and no idle session.
            if (freed_.wait_until(lock, until) == std::cv_status::timeout && open_ >= ReaderSessions() &&
                idle_.empty()) {
                throw StoreError(Problem(ProblemCode::StoreReadersBusy,
                                         {DescribeSite(location), std::to_string(ReaderSessions())}));
            }
        }
    }

    void GiveBack(std::unique_ptr<PgConnection> reader) {
        // A session that cannot be reused is closed, and its place freed for a new one.
        if (!reader->Reusable()) {
            reader.reset();
            return Release();
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        idle_.push_back(std::move(reader));
        freed_.notify_one();
    }

    // A place of a session that closed.
    void Release() {
        const std::lock_guard<std::mutex> guard(mutex_);
        --open_;
        freed_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int open_ = 0;  // lent and idle
};

}  // namespace

std::shared_ptr<Connection> BorrowPgReader(const StoreLocation& location, std::chrono::milliseconds wait) {
    return ReaderPool::Process().Borrow(location, wait);
}

}  // namespace ombrix
