#pragma once
// The store's one writer: a thread that owns the writing connection and runs every
// change. Changes that queue up while a commit syncs go into the next transaction
// together, so a group of them costs one sync; each caller returns only after the
// commit that holds its change is on disk.
//
// A change that fails inside a group is undone alone (a savepoint per change) and its
// error goes to its caller; the others commit. When SQLite loses the whole transaction
// (a full disk, an I/O error) or its commit fails, every change of the group runs
// again in a transaction of its own, so each caller gets its own outcome.
//
// After a commit that leaves the write-ahead log long, the writer checkpoints it and
// waits briefly for readers to leave the log, so the next commit starts it over
// from the beginning instead of growing it.
//
// Threads: run() and checkpoint() from any thread but the writer's own (a change that
// made another change would wait for itself); they block until done. The connection
// is the writer thread's alone once the constructor returns.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

#include "backend/store/store.h"
#include "platform/thread/background_thread.h"

namespace cloudd::store {
class Database;
}

namespace cloudd::store::detail {

class GroupWriter {
  public:
    // Runs on the writer thread inside the group's transaction; may throw.
    using Change = std::function<void(Database&)>;

    // Takes the open writing connection and starts the thread.
    GroupWriter(std::unique_ptr<Database> db, const StoreSettings& settings);
    // Runs what is queued already, then ends the thread.
    ~GroupWriter();
    GroupWriter(const GroupWriter&) = delete;
    GroupWriter& operator=(const GroupWriter&) = delete;

    // Runs `change` in the next group and returns when its commit is on disk. Throws
    // what the change threw (its changes undone, the group's others kept), or a
    // SqliteError when its transaction could not commit. `change` may run twice (see
    // above): it must leave its results in fresh state each time.
    void run(const Change& change);
    // Copies the whole log into the main file and empties it, between two groups.
    void checkpoint();
    WriteStats stats() const;

  private:
    // One caller's entry, shared with the writer until the writer has released `done`
    // (so the caller may wake and leave while the release is still under way).
    struct Pending {
        const Change* change = nullptr;  // null: a checkpoint request; else the waiting
                                         // caller's own
        std::exception_ptr error;        // written by the writer before `done`
        std::binary_semaphore done{0};
    };

    void submit(const std::shared_ptr<Pending>& pending);
    void loop();
    // Runs the changes taken as one group, then the checkpoint requests; true when
    // there were changes.
    bool runTaken(const std::vector<std::shared_ptr<Pending>>& taken);
    void runGroup(const std::vector<Pending*>& changes);
    // False when the transaction did not commit; then none of it is in the database.
    bool runTogether(const std::vector<Pending*>& changes);
    void runAlone(Pending& pending);
    void rollbackQuietly();
    void checkpointWhenLogIsLong();

    std::unique_ptr<Database> db_;
    const StoreSettings settings_;
    int logPages_ = 0;      // writer thread: pages in the log after the last commit
    int checkpointAt_ = 0;  // writer thread: log length that calls for a checkpoint

    // Guards queue_, stopping_ and stats_. A leaf lock: never held while SQL runs,
    // while a caller waits or while one is woken.
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the writer waits here for work
    std::vector<std::shared_ptr<Pending>> queue_;
    bool stopping_ = false;
    WriteStats stats_;

    platform::BackgroundThread thread_;  // last: starts once everything above exists
};

}  // namespace cloudd::store::detail
