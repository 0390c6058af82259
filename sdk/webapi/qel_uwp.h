#pragma once
// _QelUWP_: the per-step pump of the web API's pump mode, a component on a hidden
// object "@tovrinwebplayerkernel" kept across scene loads. Worker threads queue their
// requests on it and wait; each fixed step it starts every queued request, oldest
// first, on the asynchronous HTTP client without waiting for any, and each request
// wakes its caller when it ends. From the application's quit on it starts nothing:
// requests still queued, and every later one, fail at once so no caller waits on.
//
// Hooks run on the game thread; SetQueue on any thread but the game thread.

#include <cstddef>
#include <memory>

#include "platform/engine/component.h"
#include "sdk/webapi/detail/pump_state.h"
#include "sdk/webapi/q_element.h"

namespace cloud {

class _QelUWP_ final : public platform::engine::Component {
  public:
    static constexpr const char* kObjectName = "@tovrinwebplayerkernel";

    explicit _QelUWP_(std::shared_ptr<detail::PumpState> state);

    // Appends `qe` (waiting while the queue does not exist yet); a pump that can no
    // longer run fails it at once.
    void SetQueue(const std::shared_ptr<QElement>& qe);

    // Game thread: set when the application began to quit.
    bool boolApplicationIsStopping() const { return boolApplicationIsStopping_; }
    // Any thread: requests waiting for the next fixed step.
    std::size_t queuedCount() const { return state_->queued(); }

  protected:
    void onCreate() override;
    void onFixedUpdate() override;
    void onApplicationQuit() override;
    void onDestroy() override;

  private:
    void startRequest(const std::shared_ptr<QElement>& qe);

    std::shared_ptr<detail::PumpState> state_;
    bool boolApplicationIsStopping_ = false;
};

}  // namespace cloud
