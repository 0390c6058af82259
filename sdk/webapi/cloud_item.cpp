/*
 * Guards the item calls with a login check before passing them on to _Item_. A connection that is
 * null or whose completion code is not 0 is refused with -1 through the callback, without any web
 * call; otherwise callback and token move on to _Item_, which reports the result. Lists of
 * attributes are first joined into one string of names and one of values.
 */
#include "sdk/webapi/cloud_item.h"

#include <algorithm>

#include "platform/value/value.h"
#include "sdk/core/cloud_game.h"
#include "sdk/webapi/item.h"

namespace cloud {
namespace {

// Stands between joined attributes. Elements are not escaped, so none of them may contain this
// character.
constexpr char kRecordSeparator = '\x1E';

// The null test comes first, so a caller may pass an empty pointer and simply gets the refusal.
bool loggedIn(const std::shared_ptr<CloudGame>& game) {
    return game && game->completionCode() == 0;
}

// The refusal: reported at once on the caller's thread; a throwing callback is swallowed.
template <class Callback, class... Args>
void refuse(const Callback& cb, Args&&... args) {
    // An empty callback is allowed; the refusal then goes unreported.
    if (!cb) {
        return;
    }
    try {
        cb(std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace

// On refusal the callback runs before this method returns, so the caller must not hold a lock that
// the callback takes. Its data is a std::any that holds an empty Value, not an empty std::any, so
// a cast to Value still works.
void CloudItem::GetItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                OnCallCompletionWithData cb, platform::Token token) {
    if (!loggedIn(game)) {
        refuse(cb, -1, std::any(platform::Value()), std::move(token));
        return;
    }
    _Item_::GetItemInstance(game, iguid, false, std::move(cb), std::move(token));
}

void CloudItem::GetItemClass(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                             OnCallCompletionWithData cb, platform::Token token) {
    if (!loggedIn(game)) {
        refuse(cb, -1, std::any(platform::Value()), std::move(token));
        return;
    }
    _Item_::GetItemClass(game, 0, iguid, std::move(cb), std::move(token));
}

void CloudItem::NewItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                OnCallCompletionWithData cb, platform::Token token) {
    if (!loggedIn(game)) {
        // The refusal carries the number 0 here, where the two getters carry an empty Value.
        refuse(cb, -1, std::any(platform::Value(std::int32_t{0})), std::move(token));
        return;
    }
    _Item_::NewItemInstance(game, iguid, std::move(cb), std::move(token));
}

void CloudItem::SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                         const std::string& iguid, const std::string& id,
                                         const std::string& attrName, const std::string& attrValue,
                                         OnCallCompletion cb, platform::Token token) {
    if (!loggedIn(game)) {
        refuse(cb, -1, std::move(token));
        return;
    }
    _Item_::SetItemInstanceAttribute(game, iguid, id, attrName, attrValue, std::nullopt,
                                     std::move(cb), std::move(token));
}

// Has no login check of its own: the joined strings go to the overload above, which makes it, so a
// refusal is reported exactly once.
void CloudItem::SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                         const std::string& iguid, const std::string& id,
                                         const std::vector<std::string>& attrNameArray,
                                         const std::vector<std::string>& attrValueArray,
                                         OnCallCompletion cb, platform::Token token) {
    std::string attrName;
    std::string attrValue;
    FormatAttrString(attrNameArray, attrValueArray, attrName, attrValue);
    SetItemInstanceAttribute(game, iguid, id, attrName, attrValue, std::move(cb), std::move(token));
}

void CloudItem::DeleteItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                   const std::string& id, OnCallCompletion cb,
                                   platform::Token token) {
    if (!loggedIn(game)) {
        refuse(cb, -1, std::move(token));
        return;
    }
    _Item_::DeleteItemInstance(game, iguid, id, std::move(cb), std::move(token));
}

// The outputs are cleared before the lists are read, so neither may be an element of them.
// Position i in one string belongs to position i in the other.
void CloudItem::FormatAttrString(const std::vector<std::string>& attrNameArray,
                                 const std::vector<std::string>& attrValueArray,
                                 std::string& attrName, std::string& attrValue) {
    attrName.clear();
    attrValue.clear();
    // The shorter list sets the count, and surplus entries are dropped: names {"hp", "mp", "xp"}
    // with values {"10", "20"} give hp and mp, 10 and 20, each pair joined by one separator.
    const std::size_t n = std::min(attrNameArray.size(), attrValueArray.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Written before each element but the first, so there is no separator at either end, and
        // empty lists give two empty strings.
        if (i > 0) {
            attrName += kRecordSeparator;
            attrValue += kRecordSeparator;
        }
        attrName += attrNameArray[i];
        attrValue += attrValueArray[i];
    }
}

}  // namespace cloud
