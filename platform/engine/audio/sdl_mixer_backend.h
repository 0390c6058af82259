#pragma once
// Sound through SDL2_mixer: clips are files below the asset root, loaded once and kept.
// When no audio device can be opened the backend stays silent: every call succeeds and
// nothing plays (play returns 0); no error leaves it. SDL_mixer mixes on its own audio
// thread, which never calls into the game. Construct and use on the game thread.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/audio/audio_backend.h"

struct Mix_Chunk;

namespace platform::engine::audio {

class SdlMixerBackend final : public AudioBackend {
  public:
    explicit SdlMixerBackend(std::filesystem::path assetRoot, int channels = 32);
    ~SdlMixerBackend() override;
    SdlMixerBackend(const SdlMixerBackend&) = delete;
    SdlMixerBackend& operator=(const SdlMixerBackend&) = delete;

    // False when the device could not be opened (silent mode).
    bool available() const { return open_; }

    VoiceId play(const PlayRequest& request) override;
    void stop(VoiceId voice) override;
    void setVolume(VoiceId voice, float volume) override;
    bool isPlaying(VoiceId voice) const override;

  private:
    Mix_Chunk* chunk(const std::string& name);
    int channelOf(VoiceId voice) const;

    std::filesystem::path root_;
    bool open_ = false;
    bool initialisedAudio_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;  // nullptr: failed to load, not retried
    std::vector<VoiceId> channelVoice_;         // the voice each channel plays
    VoiceId next_ = 1;
};

}  // namespace platform::engine::audio
