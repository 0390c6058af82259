#pragma once
// The engine's sound: owns the backend (headless until a front end sets another), keeps
// players' volumes in line with their mixers, and advances the backend once per turn by
// real time. Added to the engine on first use. Game thread.

#include <memory>
#include <vector>

#include "platform/engine/audio/audio_backend.h"
#include "platform/engine/subsystem.h"

namespace platform::engine::data {
class ComponentRegistry;
}

namespace platform::engine::audio {

class AudioPlayer;

class AudioSystem final : public Subsystem {
  public:
    AudioSystem();
    ~AudioSystem() override;

    static AudioSystem& of(Engine& engine);

    AudioBackend& backend() { return *backend_; }
    // Replaces the backend; what played on the old one is dropped.
    void setBackend(std::unique_ptr<AudioBackend> backend);

    void add(AudioPlayer& player);
    void remove(AudioPlayer& player);

    void endFrame(Engine& engine, double deltaTime) override;

  private:
    std::unique_ptr<AudioBackend> backend_;
    std::vector<AudioPlayer*> players_;
};

// Registers "AudioPlayer" with the data registry.
void registerComponents(data::ComponentRegistry& registry);

}  // namespace platform::engine::audio
