#pragma once
// What the account and item services share: the session values a call passes on,
// copied from the connection on the caller's (game) thread so that workers never read
// the connection's game-thread fields; the making of call records; the hand-over to the
// database pool; and the delivery of a finished call record to the game thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/webapi/internal_call_event_args.h"

namespace cloud {
class CloudGame;
}

namespace cloud::detail {

struct CallSession {
    std::string gguid;
    std::string srv;
    std::string ssn;
    std::string ak;  // vantAk1 + vantAk2 + vantAk3f + vantAk4f
    std::string ak3;
    std::string ak4oct;
};

// Game thread: the connection's session values.
CallSession sessionOf(const CloudGame& game);

using CallRecord = std::shared_ptr<_InternalCallEventArgs_>;

// A new call record holding the caller's callback, token and the call's parameters.
CallRecord makeCallRecord(std::any callback, platform::Token token, std::vector<std::any> data);

// The text parameter at `index` of the record's data; throws std::bad_any_cast when the
// element there is no text.
const std::string& textAt(const CallRecord& record, std::size_t index);

// Any thread: runs `procedure(record)` on the database pool. An exception escaping the
// procedure is logged and swallowed (the call then reports nothing).
void queueOnDatabasePool(std::string_view call, CallRecord record,
                         std::function<void(const CallRecord&)> procedure);

// Worker: stores `code` and queues `handler(record)` on `game`'s event queue; a
// connection disposed meanwhile drops it. An exception from the handler (the game's
// callback) is swallowed.
void deliverToGame(const std::shared_ptr<CloudGame>& game, std::int32_t code, CallRecord record,
                   std::function<void(const _InternalCallEventArgs_&)> handler);

// Game thread: invokes the record's callback as OnCallCompletion(code, token) or as
// OnCallCompletionWithData(code, data[0], token), whichever it holds.
void invokeCallback(const _InternalCallEventArgs_& record);

}  // namespace cloud::detail
