/*
 * Gives the web API a blocking request call on top of an engine object that works on the game
 * thread. The constructor and the object share one PumpState: the object is made at once or by a
 * posted task, and request() queues an element there, sleeps on the element's event and reads the
 * outcome. If creation fails or is dropped, the state is killed with a reason, so callers do not
 * wait for a pump that cannot come.
 */
#include "sdk/webapi/uwp_handle.h"

#include <exception>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/log/log.h"
#include "sdk/webapi/qel_uwp.h"

namespace cloud {
namespace {

// Game thread: the hidden object and its pump, unless the creation already began.
void createPumpObject(const std::shared_ptr<detail::PumpState>& state) {
    if (state->creationBegun) {
        return;
    }
    // Set before the attempt, so a posted task that runs after createOnGameThread() returns early,
    // and a failed creation is not tried again.
    state->creationBegun = true;
    platform::engine::Engine* engine = platform::engine::Engine::current();
    if (engine == nullptr || engine->hasQuit()) {
        state->kill("no engine runs to host the web API pump");
        return;
    }
    if (engine->quitRequested()) {
        state->kill("the application is quitting");
        return;
    }
    // An exception has to end in kill(): creationBegun already blocks a second attempt, so waiting
    // callers would otherwise have nothing to release them.
    try {
        platform::engine::GameObject& object = engine->createObject(_QelUWP_::kObjectName);
        object.setHiddenFromHierarchy(true);
        object.addComponent<_QelUWP_>(state);
    } catch (const std::exception& e) {
        state->kill(std::string("the web API pump could not be created: ") + e.what());
    }
}

// Carried by the posted creation: when the engine drops the work without running it
// (it stopped first), the pump is dead and its waiting callers are released.
struct CreationTicket {
    explicit CreationTicket(std::shared_ptr<detail::PumpState> pump) : state(std::move(pump)) {}
    CreationTicket(const CreationTicket&) = delete;
    CreationTicket& operator=(const CreationTicket&) = delete;
    // Runs when the last copy of the posted task is gone, whether it ran or not. An existing queue
    // shows that the creation succeeded, perhaps through an earlier createOnGameThread(), and the
    // pump is then left alone.
    ~CreationTicket() {
        if (!state->queueExists()) {
            state->kill("the engine stopped before the web API pump was created");
        }
    }
    const std::shared_ptr<detail::PumpState> state;
};

}  // namespace

_uwpHandle_::_uwpHandle_() : _uwpHandle_(nullptr) {}

_uwpHandle_::_uwpHandle_(std::shared_ptr<detail::PumpTransport> transport)
    : state_(std::make_shared<detail::PumpState>(std::move(transport))) {
    if (platform::engine::Engine::current() != nullptr) {
        createPumpObject(state_);
        return;
    }
    // Shared because the ticket cannot be copied while the task holding it may be. This local
    // reference also delays the ticket's destructor until the constructor ends, so a refused post
    // reports its own reason first.
    auto ticket = std::make_shared<CreationTicket>(state_);
    const bool posted =
        platform::engine::postToGameThread([ticket] { createPumpObject(ticket->state); });
    if (!posted) {
        state_->kill("no engine runs to host the web API pump");
    }
}

_QelUWP_* _uwpHandle_::tovrinuwp() const {
    return state_->component.get();
}

std::optional<std::string> _uwpHandle_::wwwRequestBytes(const std::string& url) {
    return __wwwRequestBytes(url, std::nullopt);
}

std::optional<std::string> _uwpHandle_::wwwRequestBytes(
    const std::string& url, const std::optional<std::string>& postData) {
    return __wwwRequestBytes(url, postData);
}

std::optional<std::string> _uwpHandle_::__wwwRequestBytes(
    const std::string& url, const std::optional<std::string>& postData,
    const std::stop_token& stop) {
    return request(url, postData, stop).response;
}

detail::PumpReply _uwpHandle_::request(const std::string& url,
                                       const std::optional<std::string>& postData,
                                       const std::stop_token& stop) {
    detail::PumpReply reply;
    if (url.empty()) {
        reply.error = "empty URL";
        return reply;
    }
    // Requests start on the game thread's fixed step, so blocking that thread would stop the very
    // work being waited for.
    if (platform::engine::isGameThread()) {
        reply.error =
            "a web API call in pump mode was made on the game thread, where it would wait for "
            "ever";
        platform::log::error("webapi: {}", reply.error);
        return reply;
    }
    // Shared ownership lets a cancelled caller leave while the pump still holds the element.
    auto qe = std::make_shared<QElement>();
    qe->url = url;
    qe->postData = postData;
    if (!state_->append(qe, stop, reply.error)) {
        return reply;
    }
    // A signal that has already arrived wins over a simultaneous stop. After a false return the
    // element's results are not read, since the pump may still be writing them.
    if (!qe->waitEvt.Wait(stop)) {
        reply.error = "the request was cancelled while waiting for its reply";
        return reply;
    }
    if (qe->error) {
        reply.error = *qe->error;
    } else {
        reply.response = std::move(qe->response);
    }
    return reply;
}

void _uwpHandle_::createOnGameThread() {
    createPumpObject(state_);
}

bool _uwpHandle_::waitUntilCreated(const std::stop_token& stop) {
    return state_->waitUntilCreated(stop);
}

}  // namespace cloud
