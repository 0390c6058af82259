/*
 * Funnels changes from many threads through one thread and one connection. A caller queues an
 * entry in submit() and sleeps on its semaphore; loop() takes the whole queue at once, runs the
 * changes as one transaction or, failing that, one by one, stores each error in its entry and
 * wakes the callers. Checkpoint requests travel the same queue as entries without a change. The
 * mutex covers the queue, the stopping flag and the statistics; the connection and the log lengths
 * need no lock because the writer thread alone uses them after construction.
 */
#include "backend/store/detail/group_writer.h"

#include <stdexcept>

#include "backend/store/sqlite.h"
#include "platform/log/log.h"

namespace cloudd::store::detail {
namespace {
// Another process (an operator's SQLite shell) may hold the write lock for a while.
constexpr std::chrono::milliseconds kWriteLockWait{10000};
// Readers hold the log for one request; the checkpoint waits this long for them.
constexpr std::chrono::milliseconds kCheckpointReaderWait{200};
}  // namespace

GroupWriter::GroupWriter(std::unique_ptr<Database> db, const StoreSettings& settings)
    : db_(std::move(db)), settings_(settings), checkpointAt_(settings.checkpointPages) {
    db_->setBusyLimit(kWriteLockWait);
    // Keeps the log length the connection reports, which checkpointWhenLogIsLong() compares with
    // its threshold.
    db_->onLogFrames([this](int pages) { logPages_ = pages; });
    thread_ = platform::BackgroundThread("cloudd-writer", [this](std::stop_token) { loop(); });
}

GroupWriter::~GroupWriter() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the writer cannot miss it between testing its wait condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void GroupWriter::run(const Change& change) {
    auto pending = std::make_shared<Pending>();
    pending->change = &change;
    submit(pending);
}

void GroupWriter::checkpoint() {
    submit(std::make_shared<Pending>());
}

void GroupWriter::submit(const std::shared_ptr<Pending>& pending) {
    // The writer would block on a semaphore that it alone releases.
    if (thread_.isCurrentThread())
        throw std::logic_error("a store change made another change");
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            throw std::logic_error("the store is closing");
        queue_.push_back(pending);
    }
    // Outside the lock, so the writer does not wake only to wait for it.
    wake_.notify_one();
    // Blocking here also keeps run()'s `change` alive, as the entry holds just a pointer to it.
    pending->done.acquire();
    if (pending->error)
        std::rethrow_exception(pending->error);
}

WriteStats GroupWriter::stats() const {
    std::lock_guard lock(mutex_);
    WriteStats out = stats_;
    out.queued = queue_.size();
    return out;
}

// ---- the writer thread --------------------------------------------------------------

void GroupWriter::loop() {
    std::vector<std::shared_ptr<Pending>> taken;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // An empty queue here means stopping. With entries left the loop goes on, so work
            // queued before the destructor still runs.
            if (queue_.empty())
                return;
            // `taken` is empty at this point, so the queue starts afresh and callers can add to it
            // while this group runs.
            taken.swap(queue_);
            stats_.running = taken.size();
        }
        bool changed = false;
        try {
            changed = runTaken(taken);
        } catch (...) {
            // Outside any change (out of memory): no caller may be left waiting.
            for (const auto& p : taken) {
                if (!p->error)
                    p->error = std::current_exception();
            }
        }
        {
            // Cleared before the callers wake, so one that reads stats() right after run() no
            // longer finds its own change counted as running.
            std::lock_guard lock(mutex_);
            stats_.running = 0;
        }
        for (const auto& p : taken)
            p->done.release();
        taken.clear();
        // After the callers are answered: the next group waits for it, this one need not.
        if (changed)
            checkpointWhenLogIsLong();
    }
}

bool GroupWriter::runTaken(const std::vector<std::shared_ptr<Pending>>& taken) {
    std::vector<Pending*> changes;
    std::vector<Pending*> checkpoints;
    for (const auto& p : taken)
        (p->change ? changes : checkpoints).push_back(p.get());
    if (!changes.empty())
        runGroup(changes);
    // Runs after the changes taken with it, so their commits are in the log that gets copied. A
    // failure reaches just the caller that asked.
    for (Pending* p : checkpoints) {
        try {
            if (!db_->checkpoint(CheckpointMode::truncate))
                throw std::runtime_error("checkpoint: readers still use the log");
        } catch (...) {
            p->error = std::current_exception();
        }
    }
    return !changes.empty();
}

// Counts what reached the disk. Three changes of which one throws give 1 commit and 2 changes; if
// the group fails and the same two succeed alone, that is 2 commits and 2 changes.
void GroupWriter::runGroup(const std::vector<Pending*>& changes) {
    std::size_t committed = 0;
    std::uint64_t commits = 0;
    if (runTogether(changes)) {
        commits = 1;
        for (const Pending* p : changes)
            committed += p->error ? 0 : 1;
    } else {
        if (changes.size() > 1) {
            platform::log::warning(
                "store: a group of {} changes did not commit; retrying each alone", changes.size());
        }
        for (Pending* p : changes) {
            runAlone(*p);
            if (!p->error) {
                ++committed;
                ++commits;
            }
        }
    }
    std::lock_guard lock(mutex_);
    stats_.commits += commits;
    stats_.changes += committed;
}

bool GroupWriter::runTogether(const std::vector<Pending*>& changes) {
    try {
        // IMMEDIATE takes the write lock at once, so waiting for another process happens here and
        // not in the middle of a change.
        db_->prepare("BEGIN IMMEDIATE").run();
    } catch (const SqliteError&) {
        return false;
    }
    for (Pending* p : changes) {
        try {
            Savepoint savepoint(*db_);
            (*p->change)(*db_);
            savepoint.release();
        } catch (...) {
            // The savepoint goes out of scope unreleased, which undoes this change; the loop
            // carries on with the next.
            p->error = std::current_exception();
        }
        // SQLite ends the whole transaction on some errors: what ran before is gone.
        if (!db_->inTransaction())
            return false;
    }
    try {
        db_->prepare("COMMIT").run();
        return true;
    } catch (const SqliteError&) {
        rollbackQuietly();
        return false;
    }
}

void GroupWriter::runAlone(Pending& pending) {
    // The group attempt may have left an error here, which would otherwise be thrown at the caller
    // of a retry that succeeded.
    pending.error = nullptr;
    try {
        db_->prepare("BEGIN IMMEDIATE").run();
        try {
            (*pending.change)(*db_);
            db_->prepare("COMMIT").run();
        } catch (...) {
            // Must come before the next entry, whose BEGIN would fail inside a transaction left
            // open.
            rollbackQuietly();
            throw;
        }
    } catch (...) {
        pending.error = std::current_exception();
    }
}

void GroupWriter::rollbackQuietly() {
    if (!db_->inTransaction())
        return;
    try {
        db_->prepare("ROLLBACK").run();
    } catch (const SqliteError&) {
        // Nothing of the transaction stays either way.
    }
}

void GroupWriter::checkpointWhenLogIsLong() {
    if (logPages_ < checkpointAt_)
        return;
    bool done = false;
    // Queued callers wait while this runs, so it gets 200 ms instead of 10 s; the long limit is
    // restored below for the next BEGIN.
    db_->setBusyLimit(kCheckpointReaderWait);
    try {
        done = db_->checkpoint(CheckpointMode::restart);
    } catch (const SqliteError& e) {
        platform::log::warning("store: checkpoint failed: {}", e.what());
    }
    db_->setBusyLimit(kWriteLockWait);
    if (done) {
        // Back to the configured length, undoing any postponement. With 1000 pages configured and
        // readers holding a log of 1200, the next try comes at 2200.
        checkpointAt_ = settings_.checkpointPages;
        std::lock_guard lock(mutex_);
        ++stats_.checkpoints;
        return;
    }
    // Readers kept part of the log; try again once it has grown as much once more.
    checkpointAt_ = logPages_ + settings_.checkpointPages;
    platform::log::warning("store: readers held the write-ahead log past the checkpoint ({} pages)",
                           logPages_);
}

}  // namespace cloudd::store::detail
