/*
 * Imitates playback without a device: voices_ holds what is still playing, and records_ keeps a
 * log of plays, stops and volume changes. Time moves only through update, which counts voices down
 * and removes those that have run out.
 */
#include "platform/engine/audio/headless_audio_backend.h"

namespace platform::engine::audio {

VoiceId HeadlessAudioBackend::play(const PlayRequest& request) {
    // An empty clip uses up no id and leaves no record.
    if (request.clip.empty()) {
        return 0;
    }
    const VoiceId voice = next_++;
    AudioRecord record{request.oneShot ? AudioRecord::Kind::oneShot : AudioRecord::Kind::play,
                       voice,
                       request.clip.name,
                       request.volume,
                       request.loop,
                       request.source};
    records_.push_back(record);
    const double length = request.loop ? -1 : request.clip.lengthSeconds;
    // -1 marks a voice without a known end: a loop, or a clip with no positive length. It plays
    // until stopped.
    voices_.emplace(voice, Voice{record, length > 0 ? length : -1});
    return voice;
}

void HeadlessAudioBackend::stop(VoiceId voice) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return;
    }
    records_.push_back(AudioRecord{AudioRecord::Kind::stop, voice, it->second.started.clip,
                                   it->second.started.volume, false, it->second.started.source});
    voices_.erase(it);
}

void HeadlessAudioBackend::setVolume(VoiceId voice, float volume) {
    auto it = voices_.find(voice);
    // An unchanged volume is not logged, so each volume record marks a real change.
    if (it == voices_.end() || it->second.started.volume == volume) {
        return;
    }
    // Holds the current volume despite its place in the start record; volumeOf and a later stop
    // record read it.
    it->second.started.volume = volume;
    records_.push_back(AudioRecord{AudioRecord::Kind::volume, voice, it->second.started.clip,
                                   volume, it->second.started.loop, it->second.started.source});
}

bool HeadlessAudioBackend::isPlaying(VoiceId voice) const {
    return voices_.contains(voice);
}

std::optional<float> HeadlessAudioBackend::volumeOf(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return std::nullopt;
    }
    return it->second.started.volume;
}

void HeadlessAudioBackend::update(double realSeconds) {
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& voice = it->second;
        if (voice.remaining >= 0) {
            voice.remaining -= realSeconds;
            // A 1 s clip updated by 0.4 s goes 0.6, 0.2, -0.2 and is removed on the third call. No
            // stop record is written, so those come from stop() alone.
            if (voice.remaining <= 0) {
                it = voices_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

}  // namespace platform::engine::audio
