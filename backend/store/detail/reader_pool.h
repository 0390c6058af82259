#pragma once
// The store's reading connections: one per reader at a time, made when every other
// one is lent out and kept for the next reader, so reads never wait for each other or
// for the writer (WAL readers see the last commit before their transaction began).
//
// Threads: any thread may acquire and release; a connection is used by one thread at a time.

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/store/sqlite.h"

namespace cloudd::store::detail {

class ReaderPool {
  public:
    explicit ReaderPool(std::filesystem::path file) : file_(std::move(file)) {}
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // A connection for one reader; give it back when done.
    std::unique_ptr<Database> acquire();
    // Keeps `db` for the next reader; null is ignored.
    void release(std::unique_ptr<Database> db);

  private:
    std::filesystem::path file_;
    std::mutex mutex_;  // guards idle_; a leaf lock, never held during a query
    std::vector<std::unique_ptr<Database>> idle_;
};

}  // namespace cloudd::store::detail
