/*
 * Gives an engine its one sound subsystem, created on first request, and drives it at the end of
 * each turn. Players are kept as raw pointers, so each must be removed before it is destroyed, as
 * AudioPlayer::onDestroy does.
 */
#include "platform/engine/audio/audio_system.h"

#include <algorithm>

#include "platform/engine/audio/audio_player.h"
#include "platform/engine/audio/headless_audio_backend.h"
#include "platform/engine/data/component_registry.h"
#include "platform/engine/engine.h"

namespace platform::engine::audio {

AudioSystem::AudioSystem() : backend_(std::make_unique<HeadlessAudioBackend>()) {}

AudioSystem::~AudioSystem() = default;

AudioSystem& AudioSystem::of(Engine& engine) {
    if (auto* system = engine.findSubsystem<AudioSystem>()) {
        return *system;
    }
    return static_cast<AudioSystem&>(engine.addSubsystem(std::make_unique<AudioSystem>()));
}

void AudioSystem::setBackend(std::unique_ptr<AudioBackend> backend) {
    // Null selects the headless backend, so backend_ is never empty and backend() can dereference
    // it.
    backend_ = backend ? std::move(backend) : std::make_unique<HeadlessAudioBackend>();
}

void AudioSystem::add(AudioPlayer& player) {
    players_.push_back(&player);
}

void AudioSystem::remove(AudioPlayer& player) {
    std::erase(players_, &player);
}

void AudioSystem::endFrame(Engine& engine, double deltaTime) {
    static_cast<void>(deltaTime);
    // Unscaled time keeps sound running at time scale 0. Updating first lets the refresh below
    // drop one-shots that ended this turn.
    backend_->update(engine.time().unscaledDeltaTime());
    for (AudioPlayer* player : players_) {
        player->refresh();
    }
}

void registerComponents(data::ComponentRegistry& registry) {
    registry.add<AudioPlayer>("AudioPlayer");
}

}  // namespace platform::engine::audio
