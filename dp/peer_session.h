#pragma once
// What the DP needs of the messaging service: one login at a time, the shared scene,
// private and scene sends, and a close-time message to the scene. The SDK stands behind
// it (sdk_peer_session.h); the service's tests put a scripted one in its place.
//
// Game thread: every call and every event. Events never arrive inside a call that
// started them, and none arrives after close().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dp {

struct SessionEvents {
    // The login ended: code 0 with the DP's player id, or the login's failure code.
    std::function<void(std::int32_t code, std::uint32_t poid)> loggedIn;
    // Entering the shared scene ended: code 0 with the scene's channel, or its failure.
    std::function<void(std::int32_t code, std::uint32_t sid)> sceneEntered;
    // A messaging state; from 900 on the connection is lost for good.
    std::function<void(std::int32_t state)> stateChanged;
    std::function<void(const std::string& text)> privateMessage;
    std::function<void(const std::string& text)> sceneMessage;
};

class PeerSession {
  public:
    virtual ~PeerSession() = default;

    // After a successful login: enters the shared scene (result in sceneEntered).
    virtual void enterScene() = 0;
    virtual void sendPrivate(std::uint32_t poid, std::string_view text) = 0;
    // Nothing before the scene is entered.
    virtual void sendOnScene(std::string_view text) = 0;
    // Registers `text` for the service to deliver to the scene when this connection
    // ends, however it ends.
    virtual void setSceneCloseMessage(std::string_view text) = 0;
    // Ends the connection; what was queued to send still leaves. May be called inside
    // an event; no event follows.
    virtual void close() = 0;
    // After close(), never inside an event: lets go of the connection and tells whether
    // its threads have ended (then the session may be destroyed without waiting).
    virtual bool closed() = 0;
};

class PeerConnector {
  public:
    virtual ~PeerConnector() = default;
    // Starts a login; its events go to `events`.
    virtual std::unique_ptr<PeerSession> connect(SessionEvents events) = 0;
};

}  // namespace dp
