/*
 * Installs an observer that appends each reported hold to a vector shared with the recorder.
 */
#include "sdk/testing/call_hold_recorder.h"

#include <mutex>

#include "sdk/webapi/detail/minimum_duration.h"

namespace cloud::testing {

struct CallHoldRecorder::Record {
    std::mutex lock;  // guards holds; a leaf lock
    std::vector<std::chrono::milliseconds> holds;
};

CallHoldRecorder::CallHoldRecorder() : record_(std::make_shared<Record>()) {
    detail::setHoldObserverForTesting([record = record_](std::chrono::milliseconds hold) {
        std::lock_guard guard(record->lock);
        record->holds.push_back(hold);
    });
}

CallHoldRecorder::~CallHoldRecorder() {
    // An empty observer replaces ours, so later holds go unrecorded.
    detail::setHoldObserverForTesting({});
}

std::vector<std::chrono::milliseconds> CallHoldRecorder::holds() const {
    std::lock_guard guard(record_->lock);
    // Copied under the lock, so the caller can read it while calls still append.
    return record_->holds;
}

}  // namespace cloud::testing
