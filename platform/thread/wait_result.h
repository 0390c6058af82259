#pragma once
// What ended a wait on one of the reset events. When several hold at once the
// first of this order is reported: disposed, signalled, stopped, timed out.

#include <string_view>

namespace platform {

enum class WaitResult {
    signalled,  // the event was set
    timedOut,   // the time-out passed first
    stopped,    // the stop token given to the wait was asked to stop
    disposed,   // the event was disposed: the wait failed and will always fail
};

std::string_view waitResultName(WaitResult result);

}  // namespace platform
