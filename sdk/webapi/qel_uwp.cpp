#include "sdk/webapi/qel_uwp.h"

#include <exception>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/log/log.h"
#include "sdk/webapi/detail/form_reencode.h"

namespace cloud {

namespace http = platform::net::http;

_QelUWP_::_QelUWP_(std::shared_ptr<detail::PumpState> state) : state_(std::move(state)) {}

void _QelUWP_::SetQueue(const std::shared_ptr<QElement>& qe) {
    std::string whyNot;
    if (!state_->append(qe, {}, whyNot)) {
        qe->fail(whyNot);
    }
}

// Game thread.
void _QelUWP_::onCreate() {
    boolApplicationIsStopping_ = false;
    try {
        engine().keepAcrossLoads(gameObject());
    } catch (...) {
    }
    state_->component = this;
    state_->createQueue();
}

// Game thread: every request queued since the last step starts now, in queue order.
void _QelUWP_::onFixedUpdate() {
    if (boolApplicationIsStopping_ || !state_->queueExists()) {
        return;
    }
    try {
        for (const auto& qe : state_->takeAll()) {
            startRequest(qe);
        }
    } catch (const std::exception& e) {
        platform::log::error("webapi: the pump step failed: {}", e.what());
    } catch (...) {
        platform::log::error("webapi: the pump step failed");
    }
}

// Game thread. A request without a URL never leaves the queue silently: its caller
// would wait for ever, so it fails.
void _QelUWP_::startRequest(const std::shared_ptr<QElement>& qe) {
    if (qe->url.empty()) {
        qe->fail("the request has no URL");
        return;
    }
    http::HttpRequest request =
        qe->postData ? http::formPostRequest(qe->url, detail::reencodeFormBody(*qe->postData))
                     : http::getRequest(qe->url);
    try {
        state_->transport().start(std::move(request), [qe](http::HttpResponse reply) {
            if (!reply.transportOk()) {
                qe->fail(reply.error);
            } else if (reply.status != 200) {
                qe->fail("HTTP status " + std::to_string(reply.status));
            } else {
                qe->succeed(std::move(reply.body));
            }
        });
    } catch (const std::exception& e) {
        if (!qe->waitEvt.isSignalled()) {
            qe->fail(std::string("the request could not be started: ") + e.what());
        }
    }
}

// Game thread.
void _QelUWP_::onApplicationQuit() {
    boolApplicationIsStopping_ = true;
    state_->kill("the application is quitting");
}

// Game thread: the object is gone (a teardown without quit notices, or destroyed).
void _QelUWP_::onDestroy() {
    state_->kill("the web API pump was destroyed");
    state_->component.reset();
}

}  // namespace cloud
