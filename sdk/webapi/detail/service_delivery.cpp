/*
 * Carries a service call from the game thread to a database pool worker and back by passing one
 * shared record along. A service copies the session with sessionOf, builds the record and queues a
 * procedure; the procedure ends with deliverToGame, which puts a handler such as invokeCallback on
 * the connection's event queue. The record has no lock, so a worker must be done with it once it
 * calls deliverToGame.
 */
#include "sdk/webapi/detail/service_delivery.h"

#include "platform/log/log.h"
#include "sdk/core/call_completion.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/database_thread_pool.h"

namespace cloud::detail {

CallSession sessionOf(const CloudGame& game) {
    CallSession session;
    session.gguid = game.gameGGUID();
    session.srv = game.vantSrv();
    session.ssn = game.vantSsn();
    session.ak = game.vantAk1() + game.vantAk2() + game.vantAk3f() + game.vantAk4f();
    session.ak3 = game.vantAk3();
    session.ak4oct = game.vantAk4oct();
    return session;
}

CallRecord makeCallRecord(std::any callback, platform::Token token, std::vector<std::any> data) {
    auto record = std::make_shared<_InternalCallEventArgs_>();
    record->callback = std::move(callback);
    record->token = std::move(token);
    record->data = std::move(data);
    return record;
}

const std::string& textAt(const CallRecord& record, std::size_t index) {
    // An index past the end throws std::out_of_range. The reference stays valid until that element
    // is replaced or the record is destroyed.
    return std::any_cast<const std::string&>(record->data.at(index));
}

void queueOnDatabasePool(std::string_view call, CallRecord record,
                         std::function<void(const CallRecord&)> procedure) {
    DatabaseThreadPool::QueueUserWorkItem(
        [name = std::string(call), procedure = std::move(procedure)](std::any state) {
            try {
                procedure(std::any_cast<const CallRecord&>(state));
            } catch (const std::exception& e) {
                platform::log::error("cloud: the background step of {} failed: {}", name, e.what());
            } catch (...) {
                platform::log::error("cloud: the background step of {} failed", name);
            }
        },
        std::move(record));
}

void deliverToGame(const std::shared_ptr<CloudGame>& game, std::int32_t code, CallRecord record,
                   std::function<void(const _InternalCallEventArgs_&)> handler) {
    // Written before queueing, since the game thread may read the record as soon as Deliver has
    // it.
    record->code = code;
    game->Deliver([record = std::move(record), handler = std::move(handler)] {
        try {
            handler(*record);
        } catch (...) {
            // The game's callback threw: swallowed, later reports still run.
        }
    });
}

void invokeCallback(const _InternalCallEventArgs_& record) {
    // The pointer form of any_cast gives null for another type, so an empty `callback`, an
    // unexpected type or an empty std::function calls nothing.
    if (const auto* cb = std::any_cast<OnCallCompletion>(&record.callback); cb && *cb) {
        (*cb)(record.code, record.token);
    } else if (const auto* cbd = std::any_cast<OnCallCompletionWithData>(&record.callback);
               cbd && *cbd) {
        (*cbd)(record.code, record.data.empty() ? std::any() : record.data[0], record.token);
    }
}

}  // namespace cloud::detail
