#pragma once
// A mixer with named parameters in decibels and groups whose loudness those parameters
// set. Read as a shared record ({"asset": "audio/mixer.json"}), so every scene that names
// the file shares one mixer and its settings survive scene loads. Game thread.
//
// { "parameters": {"BgmVolume": 0, "MusicVolume": 0},
//   "groups": {"Music": ["BgmVolume", "MusicVolume"], "Effects": []} }
//
// A group's gain is the product of its parameters' gains; -80 dB or lower is silence.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/data/fields_fwd.h"

namespace platform::engine::audio {

class AudioMixer {
  public:
    static constexpr float kSilentDecibels = -80;

    // Linear gain of `decibels` (0 dB: 1; -80 dB or lower: 0).
    static float decibelsToGain(float decibels);

    // False (and nothing changes) for a parameter the mixer does not have.
    bool setFloat(std::string_view name, float decibels);
    std::optional<float> getFloat(std::string_view name) const;
    // Linear gain of `group`; 1 for a group the mixer does not have (or none).
    float groupGain(std::string_view group) const;
    // Rises with every change, so players know when to refresh their volume.
    std::uint64_t revision() const { return revision_; }

    // For building a mixer in code.
    void addParameter(std::string name, float decibels);
    void addGroup(std::string name, std::vector<std::string> parameters);

    static void describe(data::Fields<AudioMixer>& f);
    void validateFields(data::ReadContext& context);

  private:
    std::map<std::string, float> parameters_;
    std::map<std::string, std::vector<std::string>> groups_;
    std::uint64_t revision_ = 0;
};

}  // namespace platform::engine::audio
