/*
 * Runs each item call in stages: the caller's thread builds a record with the parameters and a
 * session copy, a pool worker makes the web call, and finish queues the outcome for the callback.
 * The record's data holds the parameters by position from 0 and an ItemCall last. Calls that
 * return data overwrite element 0 with it, so they must read their parameters first. The web
 * call's return value decides failure; its error code is used just in that case.
 */
#include "sdk/webapi/item.h"

#include <stdexcept>

#include "platform/value/value.h"
#include "sdk/core/cloud_game.h"
#include "sdk/webapi/detail/minimum_duration.h"
#include "sdk/webapi/detail/service_delivery.h"
#include "sdk/webapi/item_calls.h"

namespace cloud {
namespace {

using detail::CallRecord;
using detail::textAt;
using platform::Value;

// What every item call carries besides its parameters.
struct ItemCall {
    // Shared ownership keeps the connection object alive until the worker has handed over the
    // result.
    std::shared_ptr<CloudGame> game;
    detail::CallSession session;

    webapi::ItemSession itemSession() const {
        return {session.gguid, session.srv, session.ssn, session.ak};
    }
};

// Taken from the back so that it works for any number of parameters; a different element placed
// after the ItemCall would make this throw std::bad_any_cast.
const ItemCall& callOf(const CallRecord& record) {
    return std::any_cast<const ItemCall&>(record->data.back());
}

// Worker: the failure rule, then the hand-over to the game thread.
void finish(const CallRecord& record, bool failed, std::int32_t retErr,
            const detail::CallStopwatch& stopwatch) {
    // A success reports 0 whatever retErr holds and skips the wait. A failure is held here on the
    // worker, before the hand-over, so the game thread does not wait.
    std::int32_t code = 0;
    if (failed) {
        stopwatch.holdToMinimum();
        code = retErr;
    }
    detail::deliverToGame(callOf(record).game, code, record, detail::invokeCallback);
}

}  // namespace

void _Item_::GetItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                             bool autonew, OnCallCompletionWithData cb, platform::Token token) {
    if (!cb) {
        throw std::invalid_argument("GetItemInstance needs a callback");
    }
    auto record =
        detail::makeCallRecord(std::move(cb), std::move(token),
                               {iguid, autonew, ItemCall{game, detail::sessionOf(*game)}});
    detail::queueOnDatabasePool("GetItemInstance", record, [](const CallRecord& r) {
        // Started ahead of the web call, so the time that call takes counts toward the minimum.
        detail::CallStopwatch stopwatch;
        std::int32_t retErr = 0;
        Value result = webapi::GetItemInstance(callOf(r).itemSession(), textAt(r, 0),
                                               std::any_cast<bool>(r->data.at(1)), retErr);
        // Tested before `result` is moved from. The assignment below then destroys the iguid text,
        // so textAt(r, 0) no longer works after it.
        const bool failed = result.isAbsent();
        r->data[0] = std::move(result);
        finish(r, failed, retErr, stopwatch);
    });
}

void _Item_::GetItemClass(const std::shared_ptr<CloudGame>& game, std::int32_t option,
                          const std::string& iguid, OnCallCompletionWithData cb,
                          platform::Token token) {
    if (!cb) {
        throw std::invalid_argument("GetItemClass needs a callback");
    }
    auto record = detail::makeCallRecord(std::move(cb), std::move(token),
                                         {iguid, ItemCall{game, detail::sessionOf(*game)}});
    // Set before queueing, because the worker reads the option from `code`; deliverToGame later
    // overwrites it with the result code.
    record->code = option;
    detail::queueOnDatabasePool("GetItemClass", record, [](const CallRecord& r) {
        detail::CallStopwatch stopwatch;
        std::int32_t retErr = 0;
        Value result = webapi::GetItemClass(callOf(r).itemSession(), r->code, textAt(r, 0), retErr);
        const bool failed = result.isAbsent();
        r->data[0] = std::move(result);
        finish(r, failed, retErr, stopwatch);
    });
}

void _Item_::NewItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                             OnCallCompletionWithData cb, platform::Token token) {
    // A callback is optional here: an empty one is stored and invokeCallback skips it, while the
    // web call still goes out.
    auto record = detail::makeCallRecord(std::move(cb), std::move(token),
                                         {iguid, ItemCall{game, detail::sessionOf(*game)}});
    detail::queueOnDatabasePool("NewItemInstance", record, [](const CallRecord& r) {
        detail::CallStopwatch stopwatch;
        std::int32_t retErr = 0;
        std::string id = webapi::NewItemInstance(callOf(r).itemSession(), textAt(r, 0), retErr);
        const bool failed = id == "0";
        // The id is wrapped even when it is "0", so the callback finds a Value on success and
        // failure alike.
        r->data[0] = Value(std::move(id));
        finish(r, failed, retErr, stopwatch);
    });
}

void _Item_::SetItemInstanceAttribute(const std::shared_ptr<CloudGame>& game,
                                      const std::string& iguid, const std::string& id,
                                      const std::string& attrKey, const std::string& attrValue,
                                      const std::optional<std::string>& sgr, OnCallCompletion cb,
                                      platform::Token token) {
    // Positions 0 to 3 are plain strings, but 4 is a std::optional<std::string>: it needs its own
    // any_cast, and textAt would throw on it.
    auto record = detail::makeCallRecord(
        std::move(cb), std::move(token),
        {iguid, id, attrKey, attrValue, sgr, ItemCall{game, detail::sessionOf(*game)}});
    detail::queueOnDatabasePool("SetItemInstanceAttribute", record, [](const CallRecord& r) {
        detail::CallStopwatch stopwatch;
        std::int32_t retErr = 0;
        const ItemCall& call = callOf(r);
        const std::string result = webapi::SetItemInstanceAttribute(
            call.itemSession(), textAt(r, 0), textAt(r, 1), textAt(r, 2), textAt(r, 3),
            std::any_cast<const std::optional<std::string>&>(r->data.at(4)), call.session.ak3,
            call.session.ak4oct, retErr);
        // data[0] keeps the iguid, as OnCallCompletion receives just the code and token.
        finish(r, result == "0", retErr, stopwatch);
    });
}

void _Item_::DeleteItemInstance(const std::shared_ptr<CloudGame>& game, const std::string& iguid,
                                const std::string& id, OnCallCompletion cb, platform::Token token) {
    auto record = detail::makeCallRecord(std::move(cb), std::move(token),
                                         {iguid, id, ItemCall{game, detail::sessionOf(*game)}});
    detail::queueOnDatabasePool("DeleteItemInstance", record, [](const CallRecord& r) {
        detail::CallStopwatch stopwatch;
        std::int32_t retErr = 0;
        const std::string result =
            webapi::DeleteItemInstance(callOf(r).itemSession(), textAt(r, 0), textAt(r, 1), retErr);
        // A successful delete returns the item's id, not "1", so the test is for the failure value
        // "0".
        finish(r, result == "0", retErr, stopwatch);
    });
}

}  // namespace cloud
