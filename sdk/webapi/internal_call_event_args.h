#pragma once
// _InternalCallEventArgs_: one service call in flight, from the caller through its
// worker back to the game thread. The caller fills it; the worker sets `code` (and may
// replace data[0] with the result) before it hands the record to the connection's
// event queue; the game thread reads it. One thread at a time touches it.

#include <any>
#include <cstdint>
#include <vector>

#include "platform/value/token.h"

namespace cloud {

struct _InternalCallEventArgs_ {
    // The result code; the item service also passes an option in through it.
    std::int32_t code = 0;
    // The call's parameters; element 0 becomes the result data where a call has one.
    std::vector<std::any> data;
    // The caller's OnCallCompletion or OnCallCompletionWithData, or empty.
    std::any callback;
    // The caller's token, handed back unchanged.
    platform::Token token;
};

}  // namespace cloud
