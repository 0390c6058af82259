/*
 * Plays one main voice and any number of overlapping one-shots on the AudioSystem's backend. The
 * player joins the system at creation or at its first backend use, whichever comes first, and
 * leaves it in onDestroy. In between, the system calls refresh each turn, which forgets finished
 * one-shots and sends volumes again once the mixer's revision differs from seenRevision_.
 */
#include "platform/engine/audio/audio_player.h"

#include <algorithm>

#include "platform/engine/audio/audio_system.h"
#include "platform/engine/data/fields.h"
#include "platform/engine/engine.h"

namespace platform::engine::audio {

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::describe(data::Fields<AudioPlayer>& f) {
    f("clip", &AudioPlayer::clip_)("volume", &AudioPlayer::volume_)("loop", &AudioPlayer::loop_)(
        "playOnStart", &AudioPlayer::playOnStart_)("mixer", &AudioPlayer::mixer_)(
        "group", &AudioPlayer::group_);
}

void AudioPlayer::onCreate() {
    // Values read from data bypass setVolume, so the range is enforced here.
    volume_ = std::clamp(volume_, 0.0f, 1.0f);
    attach();
}

void AudioPlayer::attach() {
    // Both onCreate and backend() come here; the check keeps the player in the system's list only
    // once.
    if (system_ == nullptr) {
        system_ = &AudioSystem::of(engine());
        system_->add(*this);
    }
}

void AudioPlayer::onStart() {
    if (playOnStart_) {
        play();
    }
}

void AudioPlayer::onDestroy() {
    // The system holds a raw pointer to this player, so it must be removed before the object goes.
    // system_ is cleared last because stop() reaches the backend through it.
    if (system_ != nullptr) {
        stop();
        for (const OneShot& shot : oneShots_) {
            system_->backend().stop(shot.voice);
        }
        oneShots_.clear();
        system_->remove(*this);
        system_ = nullptr;
    }
}

AudioBackend* AudioPlayer::backend() const {
    // Used before its onCreate (by a component created earlier in the same load).
    const_cast<AudioPlayer*>(this)->attach();
    return &system_->backend();
}

float AudioPlayer::gain() const {
    return mixer_ ? mixer_->groupGain(group_) : 1.0f;
}

void AudioPlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (voice_ != 0) {
        backend()->setVolume(voice_, volume_ * gain());
    }
}

void AudioPlayer::play() {
    AudioBackend* sound = backend();
    if (voice_ != 0) {
        sound->stop(voice_);
    }
    // A result of 0 means nothing plays, and the player then counts as silent.
    voice_ = sound->play(PlayRequest{clip_, volume_ * gain(), loop_, false, gameObject().name()});
    seenRevision_ = mixer_ ? mixer_->revision() : 0;
}

void AudioPlayer::stop() {
    if (voice_ != 0) {
        backend()->stop(voice_);
        voice_ = 0;
    }
}

bool AudioPlayer::isPlaying() const {
    // voice_ keeps its id after a clip ends by itself, so the backend has the final word.
    return voice_ != 0 && backend()->isPlaying(voice_);
}

void AudioPlayer::playOneShot(const AudioClip& clip, float volumeScale) {
    const float scale = std::max(0.0f, volumeScale);
    // Volume 0.5 with scale 3 gives 1.5, sent as 1. The uncapped scale is stored so that refresh
    // can recompute: at a gain of 0.5 the same shot gets 0.75.
    const VoiceId shot = backend()->play(PlayRequest{clip, std::min(1.0f, volume_ * scale * gain()),
                                                     false, true, gameObject().name()});
    if (shot != 0) {
        oneShots_.push_back(OneShot{shot, scale});
    }
}

void AudioPlayer::setMixer(std::shared_ptr<AudioMixer> mixer, std::string group) {
    mixer_ = std::move(mixer);
    group_ = std::move(group);
    // A value no real revision reaches, so the next refresh sends volumes even if the new mixer's
    // revision equals the old one's.
    seenRevision_ = ~std::uint64_t{0};
}

void AudioPlayer::refresh() {
    AudioBackend* sound = backend();
    std::erase_if(oneShots_,
                  [sound](const OneShot& shot) { return !sound->isPlaying(shot.voice); });
    const std::uint64_t revision = mixer_ ? mixer_->revision() : 0;
    if (revision == seenRevision_) {
        return;
    }
    seenRevision_ = revision;
    const float g = gain();
    if (voice_ != 0) {
        sound->setVolume(voice_, volume_ * g);
    }
    for (const OneShot& shot : oneShots_) {
        sound->setVolume(shot.voice, std::min(1.0f, volume_ * shot.scale * g));
    }
}

}  // namespace platform::engine::audio
