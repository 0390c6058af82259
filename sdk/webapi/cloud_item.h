#pragma once
// CloudItem: the game's facade of the item service. `game` is the player's connection;
// `iguid` an item class GUID. Every call answers once through its callback on the game
// thread (item.h: codes, records and the data in the std::any). On a connection whose
// login has not succeeded the call is refused: the callback runs at once, on the
// caller's thread, with -1 (data absent, or the integer 0 for NewItemInstance), and
// nothing is sent.
//
// Call on the game thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/value/token.h"
#include "sdk/core/call_completion.h"

namespace cloud {

class CloudGame;

class CloudItem {
  public:
    CloudItem() = delete;

    // The player's instances of class `iguid` (a list, possibly empty).
    static void GetItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                OnCallCompletionWithData cb, platform::Token token = {});
    // The class `iguid` with its attributes (a list of class records).
    static void GetItemClass(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                             OnCallCompletionWithData cb, platform::Token token = {});
    // A new instance of class `iguid`; data: its id.
    static void NewItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                OnCallCompletionWithData cb, platform::Token token = {});
    // Sets one attribute of instance `id`.
    static void SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                         const std::string& iguid, const std::string& id,
                                         const std::string& attrName, const std::string& attrValue,
                                         OnCallCompletion cb, platform::Token token = {});
    // Sets several attributes in one request (pairs up to the shorter array).
    static void SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                         const std::string& iguid, const std::string& id,
                                         const std::vector<std::string>& attrNameArray,
                                         const std::vector<std::string>& attrValueArray,
                                         OnCallCompletion cb, platform::Token token = {});
    // Deletes instance `id`.
    static void DeleteItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                   const std::string& id, OnCallCompletion cb,
                                   platform::Token token = {});

    // The several-attribute write's joining: the first n names and values (n the
    // shorter length) each joined by U+001E; both "" for n = 0.
    static void FormatAttrString(const std::vector<std::string>& attrNameArray,
                                 const std::vector<std::string>& attrValueArray,
                                 std::string& attrName, std::string& attrValue);
};

}  // namespace cloud
