/*
 * Lends the connection returned last, and opens a new one when none is idle, after letting go of
 * the lock so that opening the file holds up no other reader.
 */
#include "backend/store/detail/reader_pool.h"

namespace cloudd::store::detail {

std::unique_ptr<Database> ReaderPool::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    return std::make_unique<Database>(file_, ConnectionRole::reader);
}

void ReaderPool::release(std::unique_ptr<Database> db) {
    if (!db)
        return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
}

}  // namespace cloudd::store::detail
