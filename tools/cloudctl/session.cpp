#include "tools/cloudctl/session.h"

#include <charconv>
#include <chrono>
#include <optional>

#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"
#include "sdk/messaging/connection_sends.h"
#include "sdk/scene/cloud_scene.h"
#include "sdk/webapi/cloud_item.h"
#include "sdk/webapi/cloud_system.h"
#include "tools/cloudctl/game_loop.h"
#include "tools/cloudctl/input_lines.h"
#include "tools/cloudctl/json_lines.h"
#include "tools/cloudctl/value_json.h"

namespace cloudctl {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

// How long the loop keeps turning after the connection was disposed, so that what the
// sender still had queued (close-time messages among it) leaves before the process ends.
constexpr auto kLingerAfterDispose = std::chrono::seconds(3);
// The longest `wait` an action may ask for.
constexpr double kLongestWaitSeconds = 3600;

json actionResult(const std::string& action, std::int32_t code) {
    return json{{"action", action}, {"code", code}};
}

json actionError(const std::string& action, const std::string& error) {
    json line = actionResult(action, -1);
    line["error"] = error;
    return line;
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
    explicit Session(GameLoop& loop) : loop_(loop) {}

    int run(SessionCredentials credentials) {
        game_ = std::make_shared<cloud::CloudGame>(credentials.userid, credentials.password,
                                                   credentials.gguid,
                                                   std::move(credentials.certificate));
        attachHandlers();
        InputLines input(
            loop_, [this](std::string line) { onLine(std::move(line)); },
            [this] { onEndOfInput(); });
        game_->KelmLaunch();
        loop_.runUntil([this] { return turn(); });
        return exitStatus_.value_or(kSessionInputEnded);
    }

  private:
    void attachHandlers() {
        game_->onStateChanged
            .attach([](std::int32_t state, std::int32_t code, cloud::CloudGame&) {
                printLine({{"event", "state"}, {"state", state}, {"code", code}});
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

    void onCompletion(std::int32_t code, cloud::CloudGame& game) {
        printLine({{"event", "completion"},
                   {"code", code},
                   {"poid", game.poid()},
                   {"nickname", game.nickname()}});
        if (completed_) {
            return;
        }
        completed_ = true;
        if (code != 0) {
            end(kSessionLoginFailed);
            return;
        }
        runNext();
    }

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

    // Called after every turn of the loop: the end of a `wait`, and the end of the
    // session once the disposed connection's client is gone (or the linger is over).
    bool turn() {
        if (waitUntil_ && Clock::now() >= *waitUntil_) {
            waitUntil_.reset();
            finishAction(actionResult("wait", 0));
        }
        if (!exitStatus_) {
            return false;
        }
        // Released here, outside every report of the connection, so that nothing of it
        // is on the stack; its messaging client goes once its threads have ended.
        scenes_.clear();
        game_.reset();
        return disposedClient_.expired() || Clock::now() >= lingerEnd_;
    }

    void runNext() {
        if (ending_ || busy_) {
            return;
        }
        // Actions wait for the login; the end of input counts once they all ran.
        if (!completed_) {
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
            end(kSessionInputEnded);
        }
    }

    // Game thread: the end of the running action. The next one starts from the run
    // queue, never inside the SDK's callback that reported this one.
    void finishAction(const json& result) {
        printLine(result);
        busy_ = false;
        loop_.post([this] { runNext(); });
    }

    // A callback of a call without data that finishes the running action `name`.
    cloud::OnCallCompletion finishing(const std::string& name) {
        return [this, name](std::int32_t code, const platform::Token&) {
            finishAction(actionResult(name, code));
        };
    }

    cloud::OnCallCompletionWithData finishingWithData(const std::string& name) {
        return [this, name](std::int32_t code, const std::any& data, const platform::Token&) {
            json result = actionResult(name, code);
            result["data"] = toJson(data);
            finishAction(result);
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

    void enterScene(const std::string& sguid) {
        auto scene = std::make_shared<cloud::CloudScene>(game_, sguid);
        scene->onCompletion
            .attach([this](std::int32_t code, cloud::CloudScene& entered) {
                printLine({{"event", "scene-completion"}, {"code", code}, {"sid", entered.sid()}});
                json result = actionResult("enter-scene", code);
                result["data"] = {{"sid", entered.sid()}};
                finishAction(result);
            })
            .release();
        scene->onMessageIn
            .attach([](const std::string& msg, std::int32_t delay, cloud::CloudScene&) {
                printLine({{"event", "scene"}, {"msg", msg}, {"delay", delay}});
            })
            .release();
        scenes_.push_back(scene);
        busy_ = true;
        scene->Launch();
    }

    // Starts an action that needs a scene, the item service or the account service.
    void startServiceAction(const std::string& name, const std::vector<std::string>& args) {
        if (name == "enter-scene") {
            enterScene(args[0]);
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
            printLine(actionResult(name, 0));
            return;
        }
        // The rest answer through a callback, which may run at once (a refused call).
        busy_ = true;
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
            busy_ = false;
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
            printLine(actionResult(action.name, 0));
        } else if (action.name == "wait") {
            const std::optional<double> seconds = parseSeconds(args[0]);
            if (!seconds) {
                printLine(actionError("wait", "SECONDS must be a number from 0 to 3600"));
                return;
            }
            busy_ = true;
            waitUntil_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(*seconds));
        } else if (action.name == "quit") {
            printLine(actionResult("quit", 0));
            end(kSessionQuitAfterLogin);  // actions run only after a successful login
        } else if (action.name == "help") {
            printLine({{"action", "help"},
                       {"code", 0},
                       {"data",
                        {"send POID TEXT", "close-msg POID TEXT", "enter-scene SGUID",
                         "scene-send TEXT", "scene-close-msg TEXT", "item-get IGUID",
                         "item-class IGUID", "item-new IGUID", "item-set IGUID ID NAME VALUE",
                         "item-set-many IGUID ID NAMES VALUES", "item-delete IGUID ID",
                         "upgrade USERID PASSWORD EMAIL", "wait SECONDS", "quit"}}});
        } else {
            startServiceAction(action.name, args);
        }
    }

    // Disposes the connection and lets the loop turn until its messaging client is gone.
    void end(int status) {
        if (ending_) {
            return;
        }
        ending_ = true;
        pending_.clear();
        waitUntil_.reset();
        disposedClient_ = game_->vant();
        game_->Dispose();
        lingerEnd_ = Clock::now() + kLingerAfterDispose;
        exitStatus_ = status;
    }

    GameLoop& loop_;
    std::shared_ptr<cloud::CloudGame> game_;
    std::vector<std::shared_ptr<cloud::CloudScene>> scenes_;  // in the order entered
    std::deque<std::string> pending_;
    bool completed_ = false;
    bool busy_ = false;
    bool inputEnded_ = false;
    bool ending_ = false;
    std::optional<Clock::time_point> waitUntil_;
    std::optional<int> exitStatus_;
    std::weak_ptr<cloud::MessagingClientLink> disposedClient_;
    Clock::time_point lingerEnd_;
};

}  // namespace

int runSession(GameLoop& loop, SessionCredentials credentials) {
    Session session(loop);
    const int status = session.run(std::move(credentials));
    loop.quit();
    return status;
}

}  // namespace cloudctl
