/*
 * Holds the process-wide web API settings and decides when the HTTP layer moves to pump mode.
 * ensurePump() lets concurrent callers share one pending handle, while installNewPump() makes its
 * own; both go through createAndInstall(), which publishes a handle only after its engine object
 * exists.
 */
#include "sdk/webapi/uwww.h"

#include "platform/engine/engine.h"
#include "platform/log/log.h"
#include "sdk/webapi/uwp_handle.h"

namespace cloud {

_UWWW_& _UWWW_::instance() {
    static _UWWW_* const uwww = new _UWWW_();  // never destroyed, by design
    return *uwww;
}

const std::map<std::string, std::string>& _UWWW_::_PostHeader() {
    static const auto* const header = new std::map<std::string, std::string>{
        {"Content-Type", "application/x-www-form-urlencoded"}};  // never destroyed, by design
    return *header;
}

std::string _UWWW_::setwebapidomain() const {
    std::lock_guard guard(lock_);
    return webapidomain_;
}

void _UWWW_::setwebapidomain(std::string domain) {
    std::lock_guard guard(lock_);
    webapidomain_ = std::move(domain);
}

bool _UWWW_::setwebapidhttps() const {
    std::lock_guard guard(lock_);
    return webapidhttps_;
}

void _UWWW_::setwebapidhttps(bool https) {
    std::lock_guard guard(lock_);
    webapidhttps_ = https;
}

std::string _UWWW_::schemeAndDomain() const {
    std::lock_guard guard(lock_);
    return (webapidhttps_ ? "https://" : "http://") + webapidomain_;
}

std::shared_ptr<_uwpHandle_> _UWWW_::uwpHandle() const {
    std::lock_guard guard(lock_);
    return uwww_;
}

void _UWWW_::uwpHandle(std::shared_ptr<_uwpHandle_> handle) {
    std::lock_guard guard(lock_);
    uwww_ = std::move(handle);
}

bool _UWWW_::ensurePump(const std::stop_token& stop) {
    std::shared_ptr<_uwpHandle_> handle;
    {
        std::lock_guard creation(pumpCreationLock_);
        if (uwpHandle()) {
            return true;
        }
        // A pending pump that has died is replaced here, so one failed creation does not block
        // later attempts.
        if (!pendingPump_ || !pendingPump_->alive()) {
            pendingPump_ = std::make_shared<_uwpHandle_>();
        }
        handle = pendingPump_;
    }
    // Called with pumpCreationLock_ released: a game thread caller can then enter ensurePump(),
    // pick up the same pending handle and create its object itself.
    const bool installed = createAndInstall(handle, stop);
    std::lock_guard creation(pumpCreationLock_);
    // Another caller may have cleared this handle already and a later one stored a new one, which
    // must stay.
    if (pendingPump_ == handle) {
        pendingPump_.reset();
    }
    // A caller whose own wait was stopped still reports true if another caller has installed a
    // pump meanwhile.
    return installed || uwpHandle() != nullptr;
}

bool _UWWW_::installNewPump(const std::stop_token& stop) {
    return createAndInstall(std::make_shared<_uwpHandle_>(), stop);
}

bool _UWWW_::createAndInstall(const std::shared_ptr<_uwpHandle_>& handle,
                              const std::stop_token& stop) {
    // Without this step the game thread would wait below for a task that only it can run.
    if (platform::engine::isGameThread()) {
        // A creation posted by a worker may still wait in the run queue: do it now.
        handle->createOnGameThread();
    }
    if (!handle->waitUntilCreated(stop)) {
        platform::log::warning("webapi: no pump could be created; the web API stays in {} mode",
                               uwpHandle() ? "pump" : "direct");
        return false;
    }
    uwpHandle(handle);
    platform::log::info("webapi: pump mode");
    return true;
}

}  // namespace cloud
