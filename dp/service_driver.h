#pragma once
// Runs the DP service in the engine's loop: a component on a hidden object that starts
// the service, turns it every frame, turns stop requests (the signal handler's count)
// into orderly stops, and asks the engine to quit once the service has stopped.
//
// Game thread; the stop count is written by a signal handler and only read here.

#include <csignal>

#include "dp/dp_service.h"
#include "platform/engine/component.h"

namespace dp {

class ServiceDriver final : public platform::engine::Component {
  public:
    ServiceDriver(DpService& service, const volatile std::sig_atomic_t& stopRequests)
        : service_(service), stopRequests_(stopRequests) {}

  protected:
    void onStart() override;
    void onUpdate() override;

  private:
    DpService& service_;
    const volatile std::sig_atomic_t& stopRequests_;
    std::sig_atomic_t stopsSeen_ = 0;
};

}  // namespace dp
