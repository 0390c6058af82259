#pragma once
// A sound player on a scene object: one clip of its own (music, a loop) with play and stop,
// and one-shot plays that overlap whatever plays. Its volume is scaled by its mixer group.
// Sound runs in real time: a time scale of 0 does not pause it. Game thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/audio/audio_backend.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/component.h"

namespace platform::engine::audio {

class AudioSystem;

class AudioPlayer : public Component {
  public:
    AudioPlayer() = default;
    ~AudioPlayer() override;

    const AudioClip& clip() const { return clip_; }
    // Takes effect at the next play; what plays now goes on.
    void setClip(AudioClip clip) { clip_ = std::move(clip); }
    // Linear 0..1 (clamped); applies at once to what plays.
    float volume() const { return volume_; }
    void setVolume(float volume);
    bool loop() const { return loop_; }
    void setLoop(bool loop) { loop_ = loop; }

    // Starts the clip from its beginning (stopping the player's own voice first).
    void play();
    void stop();
    bool isPlaying() const;
    // Plays `clip` once at volume x `volumeScale`, overlapping everything else.
    void playOneShot(const AudioClip& clip, float volumeScale = 1);

    void setMixer(std::shared_ptr<AudioMixer> mixer, std::string group);
    const std::shared_ptr<AudioMixer>& mixer() const { return mixer_; }

    static void describe(data::Fields<AudioPlayer>& f);

    // The AudioSystem calls this each turn: volumes follow mixer changes.
    void refresh();

  protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

  private:
    struct OneShot {
        VoiceId voice;
        float scale;
    };
    void attach();
    float gain() const;
    AudioBackend* backend() const;

    AudioClip clip_;
    float volume_ = 1;
    bool loop_ = false;
    bool playOnStart_ = false;
    std::shared_ptr<AudioMixer> mixer_;
    std::string group_;

    AudioSystem* system_ = nullptr;
    VoiceId voice_ = 0;
    std::vector<OneShot> oneShots_;
    std::uint64_t seenRevision_ = 0;
};

}  // namespace platform::engine::audio
