#pragma once
// A test's view of the minimum duration of the account and item calls: each call's
// decision, the time it was held (0 when its web call had taken long enough). Nothing
// in the SDK sets an observer; sdk/testing/call_hold_recorder.h wraps this for tests.

#include <chrono>
#include <functional>

namespace cloud {

using CallHoldObserver = std::function<void(std::chrono::milliseconds hold)>;

// Any thread; the observer runs on the call's worker thread, after the hold. An empty
// function removes it.
void setCallHoldObserverForTesting(CallHoldObserver observer);

}  // namespace cloud
