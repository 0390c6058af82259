#pragma once
// The DP's durable store: what the registry holds, in one SQLite file (WAL, full sync),
// so that a restarted DP knows every device it told about itself. Changes are written
// after a turn of the loop in one transaction, deleting the changed keys and inserting
// their current values, so a crash leaves the state of some turn, never half of one.
//
// Format (user_version 1):
//   devices(poid INTEGER PRIMARY KEY, userid TEXT NOT NULL UNIQUE)
//   merchants(store TEXT PRIMARY KEY, poid INTEGER NOT NULL)
//   stock(store TEXT, prize TEXT, status TEXT NOT NULL, PRIMARY KEY (store, prize)),
//         status being the protocol's text, "可兌換" or "售完"
//   meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL), key "starts": the starts so far
//
// One thread at a time (the game thread).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "dp/registry.h"

namespace dp {

namespace detail {
struct StoreConnection;
}

// A failed open, read or write; the message names the file and the step.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class DurableStore {
  public:
    // Opens the file, creating it (mode 0600, missing directories 0700) and its tables
    // when absent. Throws StoreError, also for a file of a newer format.
    explicit DurableStore(const std::filesystem::path& file);
    ~DurableStore();
    DurableStore(const DurableStore&) = delete;
    DurableStore& operator=(const DurableStore&) = delete;

    // Counts one more start and returns its number: 1 for a new store.
    std::uint64_t countStart();
    // Fills `registry` with what is stored. A row that no longer parses (a status
    // written by hand, a player id 0) is skipped with a warning.
    void load(Registry& registry);
    // Writes the current values of the changed keys, all or nothing.
    void save(const Registry& registry, const RegistryChanges& changes);

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::unique_ptr<detail::StoreConnection> db_;
};

}  // namespace dp
