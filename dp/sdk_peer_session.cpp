/*
 * Wraps one SDK game and its scene as a PeerSession and passes their callbacks on to the given
 * SessionEvents. Handlers are attached before KelmLaunch() or Launch() is called, and each checks
 * the flag in the shared Relay, so close() silences all of them at once. Ending takes two steps:
 * close() sets the flag and disposes of the game, then closed() drops the objects and can be
 * polled until the messaging client is gone.
 */
#include "dp/sdk_peer_session.h"

#include "sdk/sdk.h"

namespace dp {
namespace {

// Shared with the handlers attached to the SDK's objects, which may outlive the session
// object by the time their threads end: once closed, nothing more is passed on.
struct Relay {
    SessionEvents events;
    bool closed = false;  // game thread
};

class SdkPeerSession final : public PeerSession {
  public:
    SdkPeerSession(const SdkIdentity& identity, SessionEvents events)
        : relay_(std::make_shared<Relay>(Relay{std::move(events)})),
          sceneGuid_(identity.sceneGuid) {
        game_ = std::make_shared<cloud::CloudGame>(identity.userid, identity.password,
                                                   identity.gguid, identity.certificate);
        // The handlers capture this copy of the pointer and not `this`, so a late callback still
        // finds a live Relay after the session is destroyed.
        auto relay = relay_;
        game_->onCompletion
            .attach([relay](std::int32_t code, cloud::CloudGame& game) {
                if (!relay->closed) {
                    relay->events.loggedIn(code, game.poid());
                }
            })
            .release();
        game_->onStateChanged
            .attach([relay](std::int32_t state, std::int32_t, cloud::CloudGame&) {
                if (!relay->closed) {
                    relay->events.stateChanged(state);
                }
            })
            .release();
        game_->onPrivateMessageIn
            .attach([relay](const std::string& text, std::int32_t, cloud::CloudGame&) {
                if (!relay->closed) {
                    relay->events.privateMessage(text);
                }
            })
            .release();
        game_->KelmLaunch();
    }

    ~SdkPeerSession() override {
        // closed() is called for its resets; its answer is dropped, so nothing here polls for the
        // client's end.
        close();
        closed();
    }

    void enterScene() override {
        // A second call keeps the scene already made, and a call after close() makes none.
        if (scene_ || relay_->closed) {
            return;
        }
        scene_ = std::make_shared<cloud::CloudScene>(game_, sceneGuid_);
        auto relay = relay_;
        scene_->onCompletion
            .attach([relay](std::int32_t code, cloud::CloudScene& scene) {
                if (!relay->closed) {
                    relay->events.sceneEntered(code, scene.sid());
                }
            })
            .release();
        scene_->onMessageIn
            .attach([relay](const std::string& text, std::int32_t, cloud::CloudScene&) {
                if (!relay->closed) {
                    relay->events.sceneMessage(text);
                }
            })
            .release();
        scene_->Launch();
    }

    void sendPrivate(std::uint32_t poid, std::string_view text) override {
        if (game_) {
            cloud::PrivacySend(*game_, text, poid);
        }
    }

    void sendOnScene(std::string_view text) override {
        if (scene_) {
            scene_->Send(text);
        }
    }

    void setSceneCloseMessage(std::string_view text) override {
        // Needs the scene object, so a message set before enterScene() is silently dropped.
        if (game_ && scene_) {
            cloud::SendOnClose(*game_, text, scene_.get());
        }
    }

    void close() override {
        if (relay_->closed) {
            return;
        }
        // Set before Dispose(), so that a callback raised during it is not passed on.
        relay_->closed = true;
        if (game_) {
            // Has to be taken while game_ still exists, as closed() resets it; being weak, it does
            // not keep the client alive itself.
            client_ = game_->vant();
            game_->Dispose();
        }
    }

    bool closed() override {
        scene_.reset();
        game_.reset();
        // An empty weak_ptr also counts as expired, so the answer tells something only after
        // close() has filled client_.
        return client_.expired();
    }

  private:
    std::shared_ptr<Relay> relay_;
    std::string sceneGuid_;
    std::shared_ptr<cloud::CloudGame> game_;
    std::shared_ptr<cloud::CloudScene> scene_;
    std::weak_ptr<cloud::MessagingClientLink> client_;  // gone once its threads have ended
};

}  // namespace

namespace {

cloud::SdkSetup setupFor(platform::engine::Engine& engine, const WebApiSettings& settings,
                         platform::Preferences& preferences) {
    cloud::SdkSetup setup = cloud::defaultSdkSetup();
    // The setup holds plain pointers to the engine and the preferences, so both must outlive its
    // use.
    setup.engine = &engine;
    setup.webApiHost = settings.host;
    setup.https = settings.https;
    setup.extraCaFile = settings.caFile;
    setup.preferences = &preferences;
    return setup;
}

}  // namespace

SdkRuntime::SdkRuntime(platform::engine::Engine& engine, const WebApiSettings& settings,
                       const std::filesystem::path& preferencesFile)
    : preferences_(preferencesFile), sdk_(cloud::start(setupFor(engine, settings, preferences_))) {}

std::unique_ptr<PeerSession> SdkPeerConnector::connect(SessionEvents events) {
    return std::make_unique<SdkPeerSession>(identity_, std::move(events));
}

}  // namespace dp
