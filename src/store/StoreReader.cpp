/*
 * Opens readers on a backend and keeps the process-wide server session budget in an atomic, so any
 * thread may set or read it.
 */
#include "store/StoreReader.h"

#include <atomic>


namespace ombrix {
namespace {

std::atomic<int> budget{kHeadlessServerSessions};

}  // namespace

void SetServerSessionBudget(int sessions) { budget.store(sessions); }

int ServerSessionBudget() { return budget.load(); }

std::unique_ptr<StoreReader> OpenStoreReader(StoreBackend& store, std::chrono::milliseconds wait) {
    return std::make_unique<StoreReader>(store.OpenReader(wait));
}

}  // namespace ombrix
