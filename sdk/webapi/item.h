#pragma once
// _Item_: the item service layer. Each call becomes one call record on the database
// pool; its worker makes the web call with the connection's session and hands the
// result to the game thread through the connection's event queue, where the callback
// runs. A failed call is reported no sooner than 2000 ms after its web call began
// (held to 2200 ms); a successful one at once.
//
// Call on the game thread (the session values are read from the connection there).
// Data given to OnCallCompletionWithData is a platform::Value in the std::any: the
// list of records, the new instance id, or an absent value (the string "0" for a failed
// NewItemInstance).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/value/token.h"
#include "sdk/core/call_completion.h"

namespace cloud {

class CloudGame;

class _Item_ {
  public:
    _Item_() = delete;

    // Throw std::invalid_argument without a callback (nothing is queued).
    static void GetItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                bool autonew, OnCallCompletionWithData cb, platform::Token token);
    // `option` becomes the request's `status`.
    static void GetItemClass(const std::shared_ptr<CloudGame>& game, std::int32_t option,
                             const std::string& iguid, OnCallCompletionWithData cb,
                             platform::Token token);
    static void NewItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                OnCallCompletionWithData cb, platform::Token token);
    static void SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                         const std::string& iguid, const std::string& id,
                                         const std::string& attrKey, const std::string& attrValue,
                                         const std::optional<std::string>& sgr, OnCallCompletion cb,
                                         platform::Token token);
    static void DeleteItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                   const std::string& id, OnCallCompletion cb,
                                   platform::Token token);
};

}  // namespace cloud
