/*
 * Each sound that starts gets a fresh voice id, and channelVoice_ notes which voice last started
 * on each mixer channel. The other calls find their channel by searching that table, so an id
 * whose channel has since been given to another sound matches nothing and is ignored. Clips are
 * loaded on first play and stay in chunks_ until the destructor frees them. If the device does not
 * open, the table stays empty and those lookups all miss.
 */
#include "platform/engine/audio/sdl_mixer_backend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "platform/log/log.h"

namespace platform::engine::audio {
namespace {

// Scales a gain to SDL_mixer's 0..128 range, rounding to nearest: 0.5 gives 64 and 0.1 gives 13. A
// gain above 1 plays as 1.
int mixerVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

SdlMixerBackend::SdlMixerBackend(std::filesystem::path assetRoot, int channels)
    : root_(std::move(assetRoot)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::warning("audio: no sound (SDL audio: {})", SDL_GetError());
        return;
    }
    // Set before the device is opened, so the destructor still shuts the subsystem down when
    // opening fails.
    initialisedAudio_ = true;
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::warning("audio: no sound (opening the device: {})", Mix_GetError());
        return;
    }
    open_ = true;
    const int allocated = Mix_AllocateChannels(std::max(1, channels));
    // 0 marks a channel without a voice, which is why ids start at 1.
    channelVoice_.assign(static_cast<std::size_t>(allocated), 0);
}

SdlMixerBackend::~SdlMixerBackend() {
    if (open_) {
        // Playback halts before the chunks it reads are freed.
        Mix_HaltChannel(-1);
        for (auto& [name, loaded] : chunks_) {
            if (loaded != nullptr) {
                Mix_FreeChunk(loaded);
            }
        }
        Mix_CloseAudio();
    }
    if (initialisedAudio_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

Mix_Chunk* SdlMixerBackend::chunk(const std::string& name) {
    if (auto it = chunks_.find(name); it != chunks_.end()) {
        return it->second;
    }
    const std::string path = (root_ / name).string();
    Mix_Chunk* loaded = Mix_LoadWAV(path.c_str());
    if (loaded == nullptr) {
        log::warning("audio: cannot load clip '{}': {}", name, Mix_GetError());
    }
    chunks_.emplace(name, loaded);
    return loaded;
}

VoiceId SdlMixerBackend::play(const PlayRequest& request) {
    if (!open_ || request.clip.empty()) {
        return 0;
    }
    Mix_Chunk* loaded = chunk(request.clip.name);
    if (loaded == nullptr) {
        return 0;
    }
    const int channel = Mix_PlayChannel(-1, loaded, request.loop ? -1 : 0);
    if (channel < 0 || static_cast<std::size_t>(channel) >= channelVoice_.size()) {
        log::warning("audio: no free channel for '{}'", request.clip.name);
        return 0;
    }
    // A channel keeps its volume from one sound to the next, so it is set on every play.
    Mix_Volume(channel, mixerVolume(request.volume));
    const VoiceId voice = next_++;
    channelVoice_[static_cast<std::size_t>(channel)] = voice;
    return voice;
}

int SdlMixerBackend::channelOf(VoiceId voice) const {
    if (voice == 0) {
        return -1;
    }
    for (std::size_t channel = 0; channel < channelVoice_.size(); ++channel) {
        if (channelVoice_[channel] == voice) {
            return static_cast<int>(channel);
        }
    }
    return -1;
}

void SdlMixerBackend::stop(VoiceId voice) {
    const int channel = channelOf(voice);
    if (channel >= 0) {
        Mix_HaltChannel(channel);
        channelVoice_[static_cast<std::size_t>(channel)] = 0;
    }
}

void SdlMixerBackend::setVolume(VoiceId voice, float volume) {
    const int channel = channelOf(voice);
    if (channel >= 0) {
        Mix_Volume(channel, mixerVolume(volume));
    }
}

// A sound that ends by itself leaves its id in the table, so the mixer has to be asked as well.
bool SdlMixerBackend::isPlaying(VoiceId voice) const {
    const int channel = channelOf(voice);
    return channel >= 0 && Mix_Playing(channel) != 0;
}

}  // namespace platform::engine::audio
