#pragma once
// A backend without sound that records what would have played: what tests and headless
// runs use. A voice of a clip with a known length ends once that much real time has
// passed (looping voices and clips of unknown length play until stopped). Game thread.

#include <map>
#include <optional>
#include <vector>

#include "platform/engine/audio/audio_backend.h"

namespace platform::engine::audio {

struct AudioRecord {
    enum class Kind { play, oneShot, stop, volume };
    Kind kind;
    VoiceId voice;
    std::string clip;
    float volume;
    bool loop;
    std::string source;
};

class HeadlessAudioBackend final : public AudioBackend {
  public:
    VoiceId play(const PlayRequest& request) override;
    void stop(VoiceId voice) override;
    void setVolume(VoiceId voice, float volume) override;
    bool isPlaying(VoiceId voice) const override;
    void update(double realSeconds) override;

    const std::vector<AudioRecord>& records() const { return records_; }
    void clearRecords() { records_.clear(); }
    // The volume a voice plays at now; nullopt once it has ended.
    std::optional<float> volumeOf(VoiceId voice) const;
    std::size_t playingCount() const { return voices_.size(); }

  private:
    struct Voice {
        AudioRecord started;
        double remaining;  // seconds; < 0 for until stopped
    };
    VoiceId next_ = 1;
    std::map<VoiceId, Voice> voices_;
    std::vector<AudioRecord> records_;
};

}  // namespace platform::engine::audio
