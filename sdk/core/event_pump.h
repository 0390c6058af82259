#pragma once
// The hidden event pump: one engine component, on the hidden object
// "@tovringamekernel" kept across scene loads, that every connection launched in
// engine mode registers with. Each fixed step it calls EventDispatcher() on every
// registered connection (the game thread's heartbeat); when the application quits
// it disposes every registered connection.
//
// Hooks run on the game thread; SetCloudGame and ResetCloudGame from any thread.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/engine/component.h"

namespace cloud {

class CloudGame;

namespace detail {

// The registered connections, shared by the pump and the registrations so that a
// registration may leave safely after the pump's object is gone.
struct RegisteredGames {
    std::mutex lock;  // guards games; a leaf lock, after a connection's own lock
    std::vector<std::pair<CloudGame*, std::weak_ptr<CloudGame>>> games;
};

}  // namespace detail

class _QelUged_ final : public platform::engine::Component {
  public:
    static constexpr const char* kObjectName = "@tovringamekernel";

    // Any thread: add (once) or remove a connection.
    void SetCloudGame(const std::shared_ptr<CloudGame>& tg);
    void ResetCloudGame(CloudGame& tg);

    // Any thread: the registered connections that are still alive.
    std::vector<std::shared_ptr<CloudGame>> registeredGames() const;
    std::shared_ptr<detail::RegisteredGames> allGame() const { return allGame_; }

  protected:
    void onCreate() override;
    void onFixedUpdate() override;
    void onApplicationQuit() override;

  private:
    std::shared_ptr<detail::RegisteredGames> allGame_ = std::make_shared<detail::RegisteredGames>();
};

}  // namespace cloud
