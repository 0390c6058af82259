/*
 * Keeps the DP logged in and present in the shared scene, and passes messages between the session
 * and the peer that decides the answers. The phase says which events count at the moment, and one
 * deadline serves connecting, waiting and stopping in turn. A failure on the way ends in the same
 * place: the session is retired and a new login follows after the backoff's wait. After start,
 * turn has to be called regularly, because deadlines, repeated announcements, the release of old
 * sessions and saving all happen there.
 */
#include "dp/dp_service.h"

#include <algorithm>

#include "platform/log/log.h"

namespace dp {

namespace {

// onState takes states from here up as a lost connection and ignores lower ones.
constexpr std::int32_t kFirstLostState = 900;

}  // namespace

// Members are initialized in the order the class declares them, so run_ has to stay declared
// before peer_, which is given its value here.
DpService::DpService(PeerConnector& connector, DurableStore& store, std::string userid,
                     ServiceSettings settings, std::function<double()> uniform)
    : connector_(connector),
      store_(store),
      settings_(settings),
      backoff_(settings.backoff, std::move(uniform)),
      run_(store.countStart()),
      peer_(registry_, std::move(userid), run_, settings.reannounceGap) {
    // Loaded before a session exists, so the first announcement already reaches the players known
    // from earlier runs.
    store_.load(registry_);
    platform::log::info(
        "dp: start {}; the durable store knows {} device(s), {} merchant(s), {} "
        "stock state(s)",
        run_, registry_.devices().size(), registry_.merchants().size(), registry_.stock().size());
}

DpService::~DpService() {
    // After a stop or while waiting there is no session left to close, but changes may still be
    // unsaved, so the flush runs in either case.
    if (session_) {
        session_->close();
    }
    flush();
}

void DpService::start(Clock::time_point now) {
    now_ = now;
    // Calling start again later only updates the time and does not open a second session.
    if (phase_ == Phase::idle) {
        connect(now);
    }
}

void DpService::connect(Clock::time_point now) {
    const std::uint64_t number = ++sessionNumber_;
    // Each event compares the number its session was given with the latest one. Session 1 is
    // retired by raising the counter to 2, and the next login takes 3, so a late event from
    // session 1 matches neither.
    auto current = [this, number] { return number == sessionNumber_; };
    SessionEvents events;
    events.loggedIn = [this, current](std::int32_t code, std::uint32_t poid) {
        if (current()) {
            onLoggedIn(code, poid);
        }
    };
    events.sceneEntered = [this, current](std::int32_t code, std::uint32_t sid) {
        if (current()) {
            onSceneEntered(code, sid);
        }
    };
    events.stateChanged = [this, current](std::int32_t state) {
        if (current()) {
            onState(state);
        }
    };
    events.privateMessage = [this, current](const std::string& text) {
        if (current()) {
            onMessage(text);
        }
    };
    events.sceneMessage = events.privateMessage;
    phase_ = Phase::connecting;
    // One deadline covers the login and the scene entry together; onLoggedIn changes the phase but
    // does not extend it.
    phaseDeadline_ = now + settings_.onlineWithin;
    platform::log::info("dp: logging in (session {})", number);
    session_ = connector_.connect(std::move(events));
}

void DpService::onLoggedIn(std::int32_t code, std::uint32_t poid) {
    if (phase_ != Phase::connecting) {
        return;
    }
    // Player id 0 is refused even with code 0, because the peer uses 0 for "not logged in" and
    // would answer nothing.
    if (code != 0 || poid == 0) {
        lose("the login failed with code " + std::to_string(code), now());
        return;
    }
    platform::log::info("dp: logged in as player {}", poid);
    peer_.loggedIn(poid);
    phase_ = Phase::enteringScene;
    session_->enterScene();
}

void DpService::onSceneEntered(std::int32_t code, std::uint32_t sid) {
    if (phase_ != Phase::enteringScene) {
        return;
    }
    if (code != 0) {
        lose("entering the shared scene failed with code " + std::to_string(code), now());
        return;
    }
    session_->setSceneCloseMessage(kClosedNotice);
    phase_ = Phase::online;
    backoff_.online(now());
    platform::log::info("dp: online in the shared scene (channel {})", sid);
    send(peer_.online(now()));
}

void DpService::onState(std::int32_t state) {
    // While waiting or stopping, the session has been given up already, so another report must not
    // start a second wait.
    if (state >= kFirstLostState && (phase_ == Phase::connecting ||
                                     phase_ == Phase::enteringScene || phase_ == Phase::online)) {
        lose("the connection was lost (state " + std::to_string(state) + ")", now());
    }
}

void DpService::onMessage(const std::string& text) {
    // Messages count from the login on, before the scene is entered. Private answers go out at
    // once in that time, while send drops those meant for the scene.
    if (phase_ == Phase::enteringScene || phase_ == Phase::online) {
        send(peer_.handle(text, now()));
    }
}

void DpService::send(const std::vector<Outgoing>& messages) {
    for (const Outgoing& message : messages) {
        if (message.channel == Outgoing::Channel::scene) {
            if (phase_ == Phase::online) {
                session_->sendOnScene(message.text);
            }
        } else {
            session_->sendPrivate(message.poid, message.text);
        }
    }
}

// The session is closed and set aside, not destroyed, because lose may be running inside one of
// that session's own events. Without a session this does nothing, so it can be called in whatever
// phase.
void DpService::retire() {
    if (!session_) {
        return;
    }
    session_->close();
    retired_.push_back({std::move(session_), now()});
    ++sessionNumber_;  // whatever the closed session still reports is ignored
}

void DpService::lose(const std::string& why, Clock::time_point now) {
    peer_.offline();
    retire();
    // The deadline now means the earliest time of the next login, which turn starts.
    const auto wait = backoff_.lost(now);
    phase_ = Phase::waiting;
    phaseDeadline_ = now + wait;
    platform::log::warning("dp: {}; logging in again in {} ms", why, wait.count());
}

void DpService::turn(Clock::time_point now) {
    now_ = now;
    switch (phase_) {
        case Phase::waiting:
            if (now >= phaseDeadline_) {
                connect(now);
            }
            break;
        case Phase::connecting:
        case Phase::enteringScene:
            if (now >= phaseDeadline_) {
                lose("not online within " + std::to_string(settings_.onlineWithin.count()) + " ms",
                     now);
            }
            break;
        case Phase::online:
            send(peer_.tick(now));
            break;
        case Phase::stopping:
            // With no retired session left, all_of is true, so a stop requested between two logins
            // ends on the next turn without the linger.
            if (now >= phaseDeadline_ ||
                std::all_of(retired_.begin(), retired_.end(),
                            [](const Retired& r) { return r.session->closed(); })) {
                finishStop();
            }
            break;
        case Phase::idle:
        case Phase::stopped:
            break;
    }
    // Sessions are let go of here, outside their events; one whose threads take longer
    // than a stop's linger is dropped all the same (the SDK joins them at exit).
    std::erase_if(retired_, [&](Retired& r) {
        return r.session->closed() || now - r.since >= settings_.lingerAtStop;
    });
    // Messages handled since the last turn are saved together here, not one by one as they arrive.
    flush();
}

void DpService::requestStop(Clock::time_point now) {
    now_ = now;
    // A second request cuts the linger short; a third finds the service stopped and does nothing.
    if (phase_ == Phase::stopping) {
        platform::log::warning("dp: asked again to stop; stopping now");
        finishStop();
        return;
    }
    if (phase_ == Phase::stopped) {
        return;
    }
    if (phase_ == Phase::online) {
        // The close-time message says the same once the connection has ended; this copy
        // reaches the devices without waiting for that.
        session_->sendOnScene(kClosedNotice);
    }
    platform::log::info("dp: stopping");
    // The same two steps as after a loss, but without the backoff. The phase set below replaces
    // waiting, so no new login follows.
    peer_.offline();
    retire();
    phase_ = Phase::stopping;
    phaseDeadline_ = now + settings_.lingerAtStop;
}

void DpService::finishStop() {
    // Sessions still closing are dropped here too, since the linger may have run out or been cut
    // short.
    retired_.clear();
    flush();
    phase_ = Phase::stopped;
    platform::log::info("dp: stopped");
}

void DpService::flush() {
    // New changes are added to those an earlier failed save left behind, so one successful save
    // catches up with all of them.
    unsaved_.merge(registry_.takeChanges());
    if (unsaved_.empty()) {
        return;
    }
    try {
        store_.save(registry_, unsaved_);
        // Reached only when save did not throw; clearing earlier would lose the changes on a
        // failure.
        unsaved_ = {};
        if (saveFailing_) {
            platform::log::info("dp: the durable store is written again");
        }
        saveFailing_ = false;
    } catch (const StoreError& failure) {
        // Kept for the next turn; logged once per run of failures, not every turn.
        if (!saveFailing_) {
            platform::log::error("dp: {}; will try again", failure.what());
        }
        saveFailing_ = true;
    }
}

}  // namespace dp
