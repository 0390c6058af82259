#pragma once
// Where sound goes: a backend plays clips on voices. The engine drives it from the game
// thread only (the AudioSystem); a backend may have threads of its own inside the sound
// library, never calling back into the game.

#include <cstdint>
#include <string>

#include "platform/engine/data/assets.h"

namespace platform::engine::audio {

using data::AudioClip;

// Names one playing sound; 0 names nothing.
using VoiceId = std::uint64_t;

struct PlayRequest {
    AudioClip clip;
    float volume = 1;  // linear 0..1, the mixer already applied
    bool loop = false;
    bool oneShot = false;  // an overlapping effect, not the player's own voice
    std::string source;    // the playing object's name, for records and logs
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // Starts a voice; 0 when nothing can play (no device, no such clip).
    virtual VoiceId play(const PlayRequest& request) = 0;
    virtual void stop(VoiceId voice) = 0;
    // Linear 0..1.
    virtual void setVolume(VoiceId voice, float volume) = 0;
    virtual bool isPlaying(VoiceId voice) const = 0;
    // Once per turn with the real seconds that passed.
    virtual void update(double realSeconds) { static_cast<void>(realSeconds); }
};

}  // namespace platform::engine::audio
