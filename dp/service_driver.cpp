/*
 * Passes stop requests on before the turn and looks for the end after it, all with one clock
 * reading per frame.
 */
#include "dp/service_driver.h"

#include "platform/engine/engine.h"

namespace dp {

void ServiceDriver::onStart() {
    service_.start(DpService::Clock::now());
}

void ServiceDriver::onUpdate() {
    const auto now = DpService::Clock::now();
    // Two signals since the last frame give two requestStop() calls.
    for (const std::sig_atomic_t requested = stopRequests_; stopsSeen_ < requested; ++stopsSeen_) {
        service_.requestStop(now);
    }
    service_.turn(now);
    if (service_.stopped()) {
        engine().requestQuit();
    }
}

}  // namespace dp
