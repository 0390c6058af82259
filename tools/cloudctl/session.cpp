#include "tools/cloudctl/session.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "platform/log/log.h"
#include "sdk/core/cloud_codes.h"
#include "sdk/core/cloud_game.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/cloud_system.h"
#include "tools/cloudctl/game_loop.h"
#include "tools/cloudctl/input_lines.h"
#include "tools/cloudctl/json_lines.h"
#include "tools/cloudctl/value_json.h"

// How this file is organised: the Session's reports of the connection (state,
// completion), then the connection's loss and the new logins after it, then the
// action queue and the actions themselves, then the end.

namespace cloudctl {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

// How long the loop keeps turning after the connection was disposed, so that what the
// sender still had queued (close-time messages among it) leaves before the process ends.
constexpr auto kLingerAfterDispose = std::chrono::seconds(3);
// The longest `wait` an action may ask for.
constexpr double kLongestWaitSeconds = 3600;
// CloudScene's completion code when its entering thread could not start.
constexpr std::int32_t kSceneNotStarted = 2;
// The pause before the second attempt to log in again, doubled before each later one.
constexpr auto kFirstReconnectPause = std::chrono::seconds(1);

json actionResult(const std::string& action, CodeKind kind, std::int32_t code) {
    json line{{"action", action}};
    putCode(line, kind, code);
    return line;
}

json actionError(const std::string& action, const std::string& error) {
    return refusal("action", action, error);
}

// The kind of code the result of `action` carries.
CodeKind resultKind(const std::string& action) {
    if (action == "send" || action == "close-msg" || action == "scene-send" ||
        action == "scene-close-msg") {
        return CodeKind::send;
    }
    if (action == "enter-scene") {
        return CodeKind::scene;
    }
    if (action == "upgrade") {
        return CodeKind::account;
    }
    if (action.starts_with("item-")) {
        return CodeKind::item;
    }
    return CodeKind::cloudctl;
}

// Actions that go through the messaging connection, which a lost connection cannot do.
bool needsMessaging(const std::string& action) {
    return resultKind(action) == CodeKind::send || action == "enter-scene";
}

std::optional<std::uint32_t> parsePoid(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0) ||
        value > kLongestWaitSeconds) {
        return std::nullopt;
    }
    return value;
}

// All members are touched on the game thread only.
class Session {
  public:
    Session(GameLoop& loop, SessionCredentials credentials, SessionOptions options)
        : loop_(loop), credentials_(std::move(credentials)), options_(options) {}

    int run() {
        InputLines input(
            loop_, [this](std::string line) { onLine(std::move(line)); },
            [this] { onEndOfInput(); });
        connect();
        loop_.runUntil([this] { return turn(); });
        return exitStatus_.value_or(kSessionInputEnded);
    }

  private:
    // ---- the connection's reports ----

    // A new connection for the credentials, launched. Never inside a report of the
    // connection it replaces (that one may be released here).
    void connect() {
        game_ = std::make_shared<cloud::CloudGame>(credentials_.userid, credentials_.password,
                                                   credentials_.gguid, credentials_.certificate);
        loggedIn_ = false;
        completed_ = false;
        lostState_.reset();
        attachHandlers();
        game_->KelmLaunch();
    }

    bool current(const cloud::CloudGame& game) const { return &game == game_.get(); }

    void attachHandlers() {
        game_->onStateChanged
            .attach([this](std::int32_t state, std::int32_t code, cloud::CloudGame& game) {
                onStateChanged(state, code, game);
            })
            .release();
        game_->onCompletion
            .attach([this](std::int32_t code, cloud::CloudGame& game) { onCompletion(code, game); })
            .release();
        game_->onPrivateMessageIn
            .attach([](const std::string& msg, std::int32_t delay, cloud::CloudGame&) {
                printLine({{"event", "private"}, {"msg", msg}, {"delay", delay}});
            })
            .release();
        game_->onMessageIn
            .attach([](const std::string& msg, std::int32_t delay, cloud::CloudGame&) {
                printLine({{"event", "message"}, {"msg", msg}, {"delay", delay}});
            })
            .release();
    }

    void onStateChanged(std::int32_t state, std::int32_t code, cloud::CloudGame& game) {
        if (!current(game)) {
            return;
        }
        json line{{"event", "state"}, {"state", state}};
        line["meaning"] = meaningOf(CodeKind::state, state);
        line["code"] = code;
        printLine(line);
        // From here on the messaging client drops every send: the connection is lost.
        if (state >= cloud::StateCode::SendsDropped && loggedIn_ && !lostState_) {
            onConnectionLost(state);
        }
    }

    void onCompletion(std::int32_t code, cloud::CloudGame& game) {
        if (!current(game)) {
            return;
        }
        json line{{"event", "completion"}};
        putCode(line, CodeKind::login, code);
        line["poid"] = game.poid();
        line["nickname"] = game.nickname();
        printLine(line);
        if (completed_) {
            return;
        }
        completed_ = true;
        if (code == 0) {
            loggedIn_ = true;
            if (reconnecting_) {
                platform::log::info("cloudctl: logged in again (attempt {} of {})", attempts_,
                                    kReconnectAttempts);
                reconnecting_ = false;
                attempts_ = 0;
                // The scenes entered before are entered again before the next action.
                reentering_.assign(enteredGuids_.begin(), enteredGuids_.end());
                enteredGuids_.clear();
            }
            runNext();
            return;
        }
        if (!reconnecting_) {
            end(kSessionLoginFailed);
        } else if (attempts_ >= kReconnectAttempts) {
            platform::log::error("cloudctl: could not log in again after {} attempts",
                                 kReconnectAttempts);
            end(kSessionConnectionLost);
        } else {
            nextAttemptAt_ = Clock::now() + kFirstReconnectPause * (1 << (attempts_ - 1));
        }
    }

    // ---- a lost connection ----

    void onConnectionLost(std::int32_t state) {
        lostState_ = state;
        platform::log::warning("cloudctl: the connection was lost (state {}: {}){}", state,
                               meaningOf(CodeKind::state, state),
                               options_.reconnect ? "; logging in again" : "");
        // A scene being entered hears no more from the messaging server.
        if (busy_ && runningAction_ == "enter-scene") {
            if (reentryInFlight_) {
                reentering_.push_front(*reentryInFlight_);
                reentryInFlight_.reset();
                busy_ = false;
                ++runningSerial_;  // its late completion is dropped
            } else {
                finishAction(runningSerial_, lostResult("enter-scene"));
            }
        }
        if (options_.reconnect && !ending_) {
            reconnecting_ = true;
            attempts_ = 0;
            nextAttemptAt_ = Clock::now();
        }
    }

    // The result of a messaging action on a lost connection: the state that lost it.
    json lostResult(const std::string& action) const {
        return actionResult(action, CodeKind::state, *lostState_);
    }

    // From turn(), outside every report: the lost connection goes, a new one logs in.
    // An action still running on the lost one (a web API call) is waited for first.
    void attemptLogin() {
        nextAttemptAt_.reset();
        ++attempts_;
        printLine({{"event", "reconnect"}, {"attempt", attempts_}, {"of", kReconnectAttempts}});
        platform::log::info("cloudctl: logging in again (attempt {} of {})", attempts_,
                            kReconnectAttempts);
        retire();
        connect();
    }

    // Disposes the connection and its scenes; its messaging client is waited for at the
    // end (the linger).
    void retire() {
        for (const auto& scene : scenes_) {
            if (scene->completionCode() == 0 && scene->sid() != 0) {
                enteredGuids_.push_back(scene->sguid());
            }
        }
        enteredGuids_.insert(enteredGuids_.end(), reentering_.begin(), reentering_.end());
        reentering_.clear();
        scenes_.clear();
        disposedClients_.push_back(game_->vant());
        game_->Dispose();
    }

    // ---- the actions ----

    void onLine(std::string line) {
        if (ending_) {
            return;
        }
        pending_.push_back(std::move(line));
        runNext();
    }

    void onEndOfInput() {
        inputEnded_ = true;
        runNext();
    }

    // Called after every turn of the loop: the end of a `wait`, the next login after a
    // loss, and the end of the session once the disposed connections' clients are gone
    // (or the linger is over).
    bool turn() {
        if (waitUntil_ && Clock::now() >= *waitUntil_) {
            waitUntil_.reset();
            finishAction(runningSerial_, actionResult("wait", CodeKind::cloudctl, 0));
        }
        if (!exitStatus_ && reconnecting_ && !busy_ && nextAttemptAt_ &&
            Clock::now() >= *nextAttemptAt_) {
            attemptLogin();
        }
        if (!exitStatus_) {
            return false;
        }
        // Released here, outside every report of the connection, so that nothing of it
        // is on the stack; its messaging client goes once its threads have ended.
        scenes_.clear();
        game_.reset();
        for (const auto& client : disposedClients_) {
            if (!client.expired() && Clock::now() < lingerEnd_) {
                return false;
            }
        }
        return true;
    }

    void runNext() {
        // Actions wait for a login; the end of input counts once they all ran.
        if (ending_ || busy_ || !loggedIn_) {
            return;
        }
        if (!reentering_.empty()) {
            const std::string sguid = std::move(reentering_.front());
            reentering_.pop_front();
            enterScene(sguid, false);
            return;
        }
        while (!busy_ && !ending_ && !pending_.empty()) {
            const std::string line = std::move(pending_.front());
            pending_.pop_front();
            if (auto action = parseActionLine(line)) {
                start(*action);
            }
        }
        if (!busy_ && !ending_ && pending_.empty() && inputEnded_) {
            platform::log::warning("cloudctl: standard input ended without quit");
            end(lostState_ ? kSessionConnectionLost : kSessionInputEnded);
        }
    }

    // Marks the start of an action that answers later; its answer must carry the serial.
    std::uint64_t begin(const std::string& name) {
        busy_ = true;
        runningAction_ = name;
        return ++runningSerial_;
    }

    // Game thread: the end of the running action. The next one starts from the run
    // queue, never inside the SDK's callback that reported this one. A late answer of an
    // action that was already ended (its connection was lost) is dropped.
    void finishAction(std::uint64_t serial, const json& result) {
        if (!busy_ || serial != runningSerial_) {
            return;
        }
        printLine(result);
        busy_ = false;
        loop_.post([this] { runNext(); });
    }

    // A callback of a call without data that finishes the running action `name`.
    cloud::OnCallCompletion finishing(const std::string& name) {
        const std::uint64_t serial = begin(name);
        return [this, name, serial](std::int32_t code, const platform::Token&) {
            finishAction(serial, actionResult(name, resultKind(name), code));
        };
    }

    cloud::OnCallCompletionWithData finishingWithData(const std::string& name) {
        const std::uint64_t serial = begin(name);
        return
            [this, name, serial](std::int32_t code, const std::any& data, const platform::Token&) {
                json result = actionResult(name, resultKind(name), code);
                result["data"] = toJson(data);
                finishAction(serial, result);
            };
    }

    // The scene the scene actions use: the last one entered.
    std::shared_ptr<cloud::CloudScene> enteredScene() const {
        for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
            if ((*it)->completionCode() == 0 && (*it)->sid() != 0) {
                return *it;
            }
        }
        return nullptr;
    }

    // Enters `sguid`; as the action enter-scene, or (`asAction` false) again after a new
    // login, when only the scene's completion is printed.
    void enterScene(const std::string& sguid, bool asAction) {
        auto scene = std::make_shared<cloud::CloudScene>(game_, sguid);
        const std::uint64_t serial = begin("enter-scene");
        scene->onCompletion
            .attach([this, serial, asAction](std::int32_t code, cloud::CloudScene& entered) {
                if (!busy_ || serial != runningSerial_) {
                    return;
                }
                json event{{"event", "scene-completion"}};
                putCode(event, CodeKind::scene, code);
                event["sid"] = entered.sid();
                printLine(event);
                if (!asAction) {
                    reentryInFlight_.reset();
                    busy_ = false;
                    loop_.post([this] { runNext(); });
                    return;
                }
                json result = actionResult("enter-scene", CodeKind::scene, code);
                result["data"] = {{"sid", entered.sid()}};
                finishAction(serial, result);
            })
            .release();
        scene->onMessageIn
            .attach([](const std::string& msg, std::int32_t delay, cloud::CloudScene&) {
                printLine({{"event", "scene"}, {"msg", msg}, {"delay", delay}});
            })
            .release();
        if (!asAction) {
            reentryInFlight_ = sguid;
        }
        scenes_.push_back(scene);
        scene->Launch();
        // A scene whose entering could not start never reports (its code stays 2).
        if (scene->completionCode() == kSceneNotStarted) {
            reentryInFlight_.reset();
            if (asAction) {
                finishAction(serial,
                             actionError("enter-scene", "the scene could not start entering"));
            } else {
                busy_ = false;
                loop_.post([this] { runNext(); });
            }
        }
    }

    // Starts an action that needs a scene, the item service or the account service.
    void startServiceAction(const std::string& name, const std::vector<std::string>& args) {
        if (name == "enter-scene") {
            enterScene(args[0], true);
            return;
        }
        if (name == "scene-send" || name == "scene-close-msg") {
            const auto scene = enteredScene();
            if (!scene) {
                printLine(actionError(name, "no scene entered"));
                return;
            }
            if (name == "scene-send") {
                scene->Send(args[0]);
            } else {
                cloud::SendOnClose(*game_, args[0], scene.get());
            }
            printLine(actionResult(name, CodeKind::send, 0));
            return;
        }
        // The rest answer through a callback, which may run at once (a refused call).
        if (name == "item-get") {
            cloud::CloudItem::GetItemInstance(game_, args[0], finishingWithData(name));
        } else if (name == "item-class") {
            cloud::CloudItem::GetItemClass(game_, args[0], finishingWithData(name));
        } else if (name == "item-new") {
            cloud::CloudItem::NewItemInstance(game_, args[0], finishingWithData(name));
        } else if (name == "item-set") {
            cloud::CloudItem::SetItemInstanceAttribute(game_, args[0], args[1], args[2], args[3],
                                                       finishing(name));
        } else if (name == "item-set-many") {
            cloud::CloudItem::SetItemInstanceAttribute(game_, args[0], args[1],
                                                       splitCommas(args[2]), splitCommas(args[3]),
                                                       finishing(name));
        } else if (name == "item-delete") {
            cloud::CloudItem::DeleteItemInstance(game_, args[0], args[1], finishing(name));
        } else if (name == "upgrade") {
            cloud::CloudSystem::UpgradeUser(game_, args[0], args[1], args[2], finishing(name));
        } else {
            printLine(actionError(name, "not available in this build"));
        }
    }

    void start(const ActionLine& action) {
        const std::optional<std::size_t> wanted = argumentCount(action.name);
        if (!wanted) {
            printLine(actionError(action.name, "unknown action (try help)"));
            return;
        }
        if (action.arguments.size() != *wanted) {
            printLine(actionError(action.name, "expects " + std::to_string(*wanted) +
                                                   " argument(s), got " +
                                                   std::to_string(action.arguments.size())));
            return;
        }
        if (lostState_ && needsMessaging(action.name)) {
            printLine(lostResult(action.name));
            return;
        }
        const auto& args = action.arguments;
        if (action.name == "send" || action.name == "close-msg") {
            const std::optional<std::uint32_t> poid = parsePoid(args[0]);
            if (!poid) {
                printLine(
                    actionError(action.name, "POID must be a channel id (an unsigned number)"));
                return;
            }
            if (action.name == "send") {
                cloud::PrivacySend(*game_, args[1], *poid);
            } else {
                cloud::SendOnClose(*game_, args[1], *poid);
            }
            printLine(actionResult(action.name, CodeKind::send, 0));
        } else if (action.name == "wait") {
            const std::optional<double> seconds = parseSeconds(args[0]);
            if (!seconds) {
                printLine(actionError("wait", "SECONDS must be a number from 0 to 3600"));
                return;
            }
            begin("wait");
            waitUntil_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(*seconds));
        } else if (action.name == "quit") {
            printLine(actionResult("quit", CodeKind::cloudctl, 0));
            // Actions run only after a successful login.
            end(lostState_ ? kSessionConnectionLost : kSessionQuitAfterLogin);
        } else if (action.name == "help") {
            json line = actionResult("help", CodeKind::cloudctl, 0);
            line["data"] = {"send POID TEXT",
                            "close-msg POID TEXT",
                            "enter-scene SGUID",
                            "scene-send TEXT",
                            "scene-close-msg TEXT",
                            "item-get IGUID",
                            "item-class IGUID",
                            "item-new IGUID",
                            "item-set IGUID ID NAME VALUE",
                            "item-set-many IGUID ID NAMES VALUES",
                            "item-delete IGUID ID",
                            "upgrade USERID PASSWORD EMAIL",
                            "wait SECONDS",
                            "quit"};
            printLine(line);
        } else {
            startServiceAction(action.name, args);
        }
    }

    // ---- the end ----

    // Disposes the connection and lets the loop turn until its messaging client is gone.
    void end(int status) {
        if (ending_) {
            return;
        }
        ending_ = true;
        reconnecting_ = false;
        pending_.clear();
        waitUntil_.reset();
        disposedClients_.push_back(game_->vant());
        game_->Dispose();
        lingerEnd_ = Clock::now() + kLingerAfterDispose;
        exitStatus_ = status;
    }

    GameLoop& loop_;
    const SessionCredentials credentials_;
    const SessionOptions options_;
    std::shared_ptr<cloud::CloudGame> game_;                  // the connection of the latest login
    std::vector<std::shared_ptr<cloud::CloudScene>> scenes_;  // in the order entered
    std::deque<std::string> pending_;
    bool loggedIn_ = false;   // the latest connection's login succeeded
    bool completed_ = false;  // the latest connection reported its completion
    bool busy_ = false;
    std::string runningAction_;
    std::uint64_t runningSerial_ = 0;
    bool inputEnded_ = false;
    bool ending_ = false;
    std::optional<Clock::time_point> waitUntil_;
    std::optional<int> exitStatus_;
    // The state that stopped the latest connection's sends (its loss), if one did.
    std::optional<std::int32_t> lostState_;
    bool reconnecting_ = false;
    int attempts_ = 0;  // of the current run of new logins
    std::optional<Clock::time_point> nextAttemptAt_;
    std::vector<std::string> enteredGuids_;  // scenes of a lost connection, to enter again
    std::deque<std::string> reentering_;
    std::optional<std::string> reentryInFlight_;  // a scene entered again, not an action
    std::vector<std::weak_ptr<cloud::MessagingClientLink>> disposedClients_;
    Clock::time_point lingerEnd_;
};

}  // namespace

int runSession(GameLoop& loop, SessionCredentials credentials, SessionOptions options) {
    Session session(loop, std::move(credentials), options);
    const int status = session.run();
    loop.quit();
    return status;
}

}  // namespace cloudctl
