/*
 * Runs the account operations as background jobs: a public method packs its arguments into a
 * CallRecord and queues it, and a worker function makes the web call, holds it to the minimum
 * duration and delivers the code to the game thread. Arguments travel by position in the record's
 * data list, so the list a method builds and the indices its worker reads must change together. A
 * registration has no logged-in connection, so it reports through a carrier made for it, which the
 * record keeps alive. An upgrade reports through the player's own connection.
 */
#include "sdk/webapi/cloud_system.h"

#include "platform/log/log.h"
#include "platform/value/value.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/thread_model.h"
#include "sdk/core/tovrin_codec.h"
#include "sdk/webapi/account_calls.h"
#include "sdk/webapi/detail/minimum_duration.h"
#include "sdk/webapi/detail/service_delivery.h"
#include "sdk/webapi/server_time.h"
#include "sdk/webapi/uwww.h"

namespace cloud {
namespace {

using detail::CallRecord;
using detail::textAt;

// The carrier of a registration's report: a connection that is never launched, whose
// queue delivers although it has no messaging client.
std::shared_ptr<CloudGame> makeCarrier() {
    auto carrier = std::make_shared<CloudGame>();
    // Set before the carrier is handed to a worker, since its queue would otherwise wait for a
    // messaging client that a registration never gets.
    detail::writableState(*carrier).NoVantForNewUser = true;
    return carrier;
}

// Worker: a registration call, repeated once in pump mode when it failed with -1 in
// direct mode and a pump could be installed.
template <class Call>
std::int32_t withPumpRetry(CloudGame& carrier, Call call) {
    // `call` may run twice, so it must be repeatable and must clear whatever its first run left
    // behind.
    std::int32_t result = call();
    // Only -1 is retried, because the other codes mean the server did answer. With a pump already
    // present the first attempt was a pumped one, and its -1 is final.
    if (result == -1 && !_UWWW_::instance().uwpHandle()) {
        if (_UWWW_::instance().ensurePump()) {
            // The carrier is switched before the second attempt, so it is already in web mode when
            // the report is delivered through it.
            detail::writableState(carrier).IsWebGame = true;
            result = call();
        } else {
            platform::log::warning("cloud: no pump could be installed for the registration retry");
        }
    }
    return result;
}

// yrvbeypksmdhenasdw: data = [gguid, gamecode, userid, passwd, email, carrier].
void registerInBackground(const CallRecord& r) {
    const auto carrier = std::any_cast<std::shared_ptr<CloudGame>>(r->data.at(5));
    // The certificate is turned into text before the stopwatch starts, so this work does not count
    // towards the minimum duration.
    const std::string code = _TovrinCodec_::FormalFormatGamecode(
        textAt(r, 0), std::any_cast<const std::vector<std::uint8_t>&>(r->data.at(1)));
    // One stopwatch spans both attempts: a first failure after 1500 ms and a retry of 700 ms make
    // 2200 ms, and no hold follows.
    detail::CallStopwatch stopwatch;
    const std::int32_t result = withPumpRetry(*carrier, [&] {
        return webapi::blisteracde(textAt(r, 0), code, textAt(r, 2), textAt(r, 3), textAt(r, 4));
    });
    stopwatch.holdToMinimum();
    detail::deliverToGame(carrier, result, r, detail::invokeCallback);
}

// yrvbeypksmdhenasdw2: data = [gguid, gamecode, carrier].
void quickAccountInBackground(const CallRecord& r) {
    const auto carrier = std::any_cast<std::shared_ptr<CloudGame>>(r->data.at(2));
    const std::string code = _TovrinCodec_::FormalFormatGamecode(
        textAt(r, 0), std::any_cast<const std::vector<std::uint8_t>&>(r->data.at(1)));
    detail::CallStopwatch stopwatch;
    std::optional<std::string> userid;
    std::optional<std::string> passwd;
    const std::int32_t result = withPumpRetry(*carrier, [&] {
        // A retry starts from empty results, so a user id or password set by the failed attempt
        // cannot be mixed with those of the second.
        userid.reset();
        passwd.reset();
        return webapi::blisteracde2(textAt(r, 0), code, userid, passwd);
    });
    stopwatch.holdToMinimum();
    platform::Value data;
    // Both optionals are dereferenced on 0 alone; a reply lacking either one yields -2 and leaves
    // `data` absent.
    if (result == 0) {
        data = platform::Value(platform::Table{{"userid", *userid}, {"passwd", *passwd}});
    }
    // The result takes over slot 0, which held the gguid, so this must come after the last
    // textAt(r, 0), including the one in the retry. On failure the absent value replaces the gguid
    // as well.
    r->data[0] = std::move(data);
    detail::deliverToGame(carrier, result, r, detail::invokeCallback);
}

// UpgradeUserInBackground: data = [game, userid, passwd, email, session].
void upgradeInBackground(const CallRecord& r) {
    const auto game = std::any_cast<std::shared_ptr<CloudGame>>(r->data.at(0));
    // A reference into the record, valid as long as `r` is. It is the session as it was when the
    // upgrade was queued, so a later change on the connection does not affect this request.
    const auto& session = std::any_cast<const detail::CallSession&>(r->data.at(4));
    detail::CallStopwatch stopwatch;
    const std::int32_t result =
        webapi::UpgradeUser(session.gguid, textAt(r, 1), textAt(r, 2), textAt(r, 3), session.srv,
                            session.ssn, session.ak);
    if (result == 0) {
        // The status changes on the worker before the hold and the delivery, so the callback
        // already finds it set. A connection without a client has no status to change, and the
        // upgrade still reports 0.
        if (auto vant = game->vant()) {
            vant->setPlayerStatus(1);
        }
    }
    stopwatch.holdToMinimum();
    detail::deliverToGame(game, result, r, detail::invokeCallback);
}

}  // namespace

void CloudSystem::ServerProvider(const std::string& domain, bool https) {
    _UWWW_::instance().setwebapidomain(domain);
    _UWWW_::instance().setwebapidhttps(https);
}

bool CloudSystem::KelmEnvironment() {
    // Set before the pump is installed, and it stays set even when the installation returns false.
    _ThreadModel_::instance().UsePSTA = true;
    return _UWWW_::instance().installNewPump();
}

void CloudSystem::ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& gamecode,
                               const std::string& userid, const std::string& passwd,
                               const std::string& email, OnCallCompletion cb,
                               platform::Token token) {
    auto carrier = makeCarrier();
    // The record holds copies, so the caller's strings and certificate need not outlive this call.
    // The order is the one registerInBackground reads, with the carrier at index 5.
    auto record = detail::makeCallRecord(std::move(cb), std::move(token),
                                         {gguid, gamecode, userid, passwd, email, carrier});
    detail::queueOnDatabasePool("ApplyNewUser", std::move(record), registerInBackground);
}

void CloudSystem::ApplyNewUser(const std::string& gguid, const std::vector<std::uint8_t>& gamecode,
                               OnCallCompletionWithData cb, platform::Token token) {
    auto carrier = makeCarrier();
    // The shorter list puts the carrier at index 2, where quickAccountInBackground looks for it.
    auto record =
        detail::makeCallRecord(std::move(cb), std::move(token), {gguid, gamecode, carrier});
    detail::queueOnDatabasePool("ApplyNewUser (quick account)", std::move(record),
                                quickAccountInBackground);
}

void CloudSystem::UpgradeUser(const std::shared_ptr<CloudGame>& game, const std::string& userid,
                              const std::string& passwd, const std::string& email,
                              OnCallCompletion cb, platform::Token token) {
    // Without a connection there is no queue to deliver through, so the callback runs right here,
    // and what it throws is swallowed rather than passed to the caller. The test must precede
    // sessionOf, which dereferences `game`.
    if (!game) {
        if (cb) {
            try {
                cb(-1, std::move(token));
            } catch (...) {
            }
        }
        return;
    }
    auto record = detail::makeCallRecord(std::move(cb), std::move(token),
                                         {game, userid, passwd, email, detail::sessionOf(*game)});
    detail::queueOnDatabasePool("UpgradeUser", std::move(record), upgradeInBackground);
}

void CloudSystem::SetServerTime(std::optional<std::string> strDatetime) {
    _ServerTime_::instance().setServerTime(std::move(strDatetime));
}

}  // namespace cloud
