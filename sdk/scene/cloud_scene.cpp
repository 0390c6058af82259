/*
 * Takes a scene from launch to its completion report, then passes messages between the game and
 * the messaging client. Launch copies the connection's values on the game thread and starts a
 * thread that makes the web call in CreateCloudScene. A failure there is stored and queued back to
 * the game thread through NotifyCompletion; on success the thread ends without reporting, since
 * the subscription's feedback decides the result. NotifyOnCompletion reads its code from
 * completionCode_, so the code must be stored before it runs. A code of 0 opens Send and registers
 * the channel before the handlers hear of it.
 */
#include "sdk/scene/cloud_scene.h"

#include "platform/log/log.h"
#include "sdk/core/cloud_game.h"
#include "sdk/core/detail/handler_exception.h"
#include "sdk/messaging/vant.h"
#include "sdk/messaging/wire_format.h"
#include "sdk/scene/scene_calls.h"

namespace cloud {

namespace {
constexpr std::int32_t kEntering = 1;
constexpr std::int32_t kThreadNotStarted = 2;
constexpr std::int32_t kUnexpectedFailure = 99999;
}  // namespace

// What the entering thread needs, copied on the game thread at launch.
struct CloudScene::EnteringCall {
    // Null when the connection has no messaging client of this type; CreateAndEnterScene turns
    // that into -1.
    std::shared_ptr<_Vant_> vant;
    std::string gguid;
    std::string srv;
    std::string ssn;
    // The connection's four key parts joined in order, 1 to 4.
    std::string ak;
    bool isLocked = false;
    // 0 leaves the `sid` parameter out of the request.
    std::uint32_t sid = 0;
};

CloudScene::CloudScene(std::shared_ptr<CloudGame> game, std::string sguid)
    : tovrinGame_(std::move(game)), sguid_(std::move(sguid)) {}

CloudScene::~CloudScene() = default;

void CloudScene::Launch() {
    if (hasLaunched_) {
        return;
    }
    // Set before the checks below, so a launch that ends with code 2 is not retried by a second
    // call.
    hasLaunched_ = true;
    // Must precede the thread's start: stored later, the 1 could overwrite a result the thread had
    // already written.
    completionCode_ = kEntering;
    // Empty when no shared_ptr owns the scene; shared_from_this on the entering thread would then
    // throw.
    auto self = weak_from_this().lock();
    if (!self || !tovrinGame_) {
        platform::log::error("cloud: a scene needs a connection and shared ownership to launch");
        completionCode_ = kThreadNotStarted;
        return;
    }
    EnteringCall call;
    call.vant = std::dynamic_pointer_cast<_Vant_>(tovrinGame_->vant());
    call.gguid = tovrinGame_->gameGGUID();
    call.srv = tovrinGame_->vantSrv();
    call.ssn = tovrinGame_->vantSsn();
    call.ak = tovrinGame_->vantAk1() + tovrinGame_->vantAk2() + tovrinGame_->vantAk3f() +
              tovrinGame_->vantAk4f();
    call.isLocked = isLocked.load();
    call.sid = sid();
    try {
        // The closure owns both the scene and the copied values, so the thread reads nothing that
        // the connection may change meanwhile.
        enteringThread_ = platform::BackgroundThread(
            "cloud-scene", [self = std::move(self), call = std::move(call)](std::stop_token stop) {
                self->CreateCloudScene(call, stop);
            });
    } catch (const std::exception& e) {
        platform::log::error("cloud: the scene's entering thread did not start: {}", e.what());
        completionCode_ = kThreadNotStarted;
    }
}

// Entering thread.
void CloudScene::CreateCloudScene(const EnteringCall& call, const std::stop_token& stop) {
    try {
        std::int32_t retErr = 0;
        const std::uint32_t channel =
            webapi::CreateAndEnterScene(call.vant, shared_from_this(), call.gguid, sguid_, call.srv,
                                        call.ssn, call.ak, call.isLocked, call.sid, retErr, stop);
        if (channel != 0) {
            // Still entering: 0 would tell a caller the scene carries messages, which
            // holds only once the messaging server confirmed the subscription.
            return;
        }
        // Both properties get the same code: a channel already registered leaves 10001 in sidErr
        // and completionCode alike. The catch below sets completionCode alone.
        sidErr_ = retErr;
        completionCode_ = retErr;
    } catch (...) {
        completionCode_ = kUnexpectedFailure;
    }
    NotifyCompletion();
}

// Entering thread.
void CloudScene::NotifyCompletion() {
    try {
        // The queued closure holds the scene, so it lives until its report has run. The entering
        // thread calls no handler itself.
        tovrinGame_->Deliver([self = shared_from_this()] { self->NotifyOnCompletion(); });
    } catch (...) {
        platform::log::warning("cloud: a scene's completion could not be queued");
    }
}

void CloudScene::setSubscriptionCompletionCode(std::int32_t code) {
    completionCode_ = code;
}

// Runs in two stages, registration and then the handler, with inHandler telling the catch which
// one threw. If the registration throws, the handler is not called for this report.
void CloudScene::NotifyOnCompletion() {
    const std::int32_t code = completionCode_.load();
    bool inHandler = false;
    try {
        if (code == 0) {
            // sid() is already set while the feedback is awaited, so Send tests this copy instead.
            // Setting it before the handler runs lets the handler itself send.
            sidWantToSend_ = sid();
            if (const auto client = tovrinGame_ ? tovrinGame_->vant() : nullptr) {
                client->registerChannel(sid(), std::weak_ptr<SceneSubscription>(weak_from_this()),
                                        false);
            }
        }
        inHandler = true;
        // Attached handlers replace the virtual method: it runs when the list is empty, not in
        // addition.
        if (!onCompletion.empty()) {
            onCompletion.invoke(code, *this);
        } else {
            OnCompletion(code, *this);
        }
    } catch (...) {
        // The report ends; the scene stays usable.
        if (inHandler) {
            detail::logHandlerException("scene's completion");
        } else {
            platform::log::warning("cloud: an entered scene's channel could not be registered");
        }
    }
}

void CloudScene::Send(std::string_view msg) {
    if (!tovrinGame_ || sidWantToSend_ == 0) {
        return;
    }
    try {
        if (const auto client = std::dynamic_pointer_cast<_Vant_>(tovrinGame_->vant())) {
            client->Send(sidWantToSend_, std::string(msg), wire::kChannelMessage);
        }
    } catch (...) {
    }
}

void CloudScene::raiseSceneMessageIn(const std::string& Msg, std::int32_t delayMilliSecond) {
    try {
        if (!onMessageIn.empty()) {
            onMessageIn.invoke(Msg, delayMilliSecond, *this);
        } else {
            OnMessageIn(Msg, delayMilliSecond, *this);
        }
    } catch (...) {
        detail::logHandlerException("scene's message");
    }
}

// The returned bool is true when the handlers yield no value, matching the default suOnMessageIn.
// Unlike raiseSceneMessageIn, this lets a handler's exception through to the caller.
bool CloudScene::suSceneMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond) {
    if (!suonMessageIn.empty()) {
        return suonMessageIn.invoke(Msg, delayMilliSecond, *this).value_or(true);
    }
    return suOnMessageIn(Msg, delayMilliSecond, *this);
}

// Goes straight to the virtual method, past the onMessageIn list, and passes on `thisScene`, which
// need not be this object.
void CloudScene::OnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                                     CloudScene& thisScene) {
    OnMessageIn(Msg, delayMilliSecond, thisScene);
}

bool CloudScene::suOnMessageInExchange(const std::string& Msg, std::int32_t delayMilliSecond,
                                       CloudScene& thisScene) {
    return suOnMessageIn(Msg, delayMilliSecond, thisScene);
}

void CloudScene::OnCompletion(std::int32_t, CloudScene&) {}
void CloudScene::OnMessageIn(const std::string&, std::int32_t, CloudScene&) {}
bool CloudScene::suOnMessageIn(const std::string&, std::int32_t, CloudScene&) {
    return true;
}

}  // namespace cloud
