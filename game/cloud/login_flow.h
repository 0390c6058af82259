#pragma once
// The login and reconnection flow of Dunvel: a connection made from the login form,
// its handlers attached in their order and its launch; the completion that starts the
// loads of the login; the scene launch; the connection states, where a lost connection
// (905) reconnects with the same account, or shows the no-network notice while the
// network is gone; and the retry from that notice.
//
// A connection that is replaced (a new login, a reconnection, a logout) is disposed at
// once with its scene, and its handlers are detached, so that no message reaches the
// game twice; the objects themselves are released at the next turn, since the
// replacement may happen inside one of their own reports.
//
// Game thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/thread/handler_list.h"

namespace cloud {
class CloudGame;
}

namespace game {

class Dunvel;

class LoginFlow {
  public:
    explicit LoginFlow(Dunvel& owner) : owner_(owner) {}

    // 登入: the server selection, the connection from the form, the busy overlay.
    void login();
    // LoginBtnClick: a new login; what the previous one left is cleared first.
    void connect(const std::string& username, const std::string& password);
    // 重新連線: the same account again, keeping what the lost connection had loaded.
    void reconnect();
    // 斷WiFi重新連線.
    void retryAfterNetworkLoss();

    void onCompletion(std::int32_t code, cloud::CloudGame& game);
    void onLaunched(std::int32_t code, cloud::CloudGame& game);
    void onStateChanged(std::int32_t state, std::int32_t code, cloud::CloudGame& game);

    // Disposes the connection and its scene and detaches their handlers (EndConnection).
    void retireConnection();
    // The scene's handlers, kept until the scene is retired.
    void keepSceneHandlers(std::vector<platform::Subscription> handlers);

  private:
    void open(const std::string& username, const std::string& password);
    bool isCurrent(const cloud::CloudGame& game) const;

    Dunvel& owner_;
    std::vector<platform::Subscription> connectionHandlers_;
    std::vector<platform::Subscription> sceneHandlers_;
};

}  // namespace game
