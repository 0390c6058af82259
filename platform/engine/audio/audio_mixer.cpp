/*
 * Converts named decibel settings into one linear gain per group by multiplying the gains of the
 * parameters the group lists. Changes raise revision_, which AudioPlayer compares with the value
 * it last saw to decide whether to send volumes again.
 */
#include "platform/engine/audio/audio_mixer.h"

#include <cmath>

#include "platform/engine/data/fields.h"

namespace platform::engine::audio {

float AudioMixer::decibelsToGain(float decibels) {
    // Written as a negation so that NaN also ends up as silence. Above the limit, -20 dB gives
    // 10^(-20/20) = 0.1.
    if (!(decibels > kSilentDecibels)) {
        return 0;
    }
    return std::pow(10.0f, decibels / 20.0f);
}

bool AudioMixer::setFloat(std::string_view name, float decibels) {
    auto it = parameters_.find(std::string(name));
    if (it == parameters_.end() || !std::isfinite(decibels)) {
        return false;
    }
    // Setting the same value again keeps the revision, which spares players a needless refresh.
    if (it->second != decibels) {
        it->second = decibels;
        ++revision_;
    }
    return true;
}

std::optional<float> AudioMixer::getFloat(std::string_view name) const {
    auto it = parameters_.find(std::string(name));
    if (it == parameters_.end()) {
        return std::nullopt;
    }
    return it->second;
}

float AudioMixer::groupGain(std::string_view group) const {
    auto it = groups_.find(std::string(group));
    if (it == groups_.end()) {
        return 1;
    }
    float gain = 1;
    for (const std::string& parameter : it->second) {
        // A listed parameter the mixer lacks counts as 0 dB, a factor of 1. Two parameters at -20
        // dB give 0.1 x 0.1 = 0.01.
        gain *= decibelsToGain(getFloat(parameter).value_or(0));
    }
    return gain;
}

void AudioMixer::addParameter(std::string name, float decibels) {
    parameters_[std::move(name)] = decibels;
    ++revision_;
}

void AudioMixer::addGroup(std::string name, std::vector<std::string> parameters) {
    groups_[std::move(name)] = std::move(parameters);
    ++revision_;
}

void AudioMixer::describe(data::Fields<AudioMixer>& f) {
    f("parameters", &AudioMixer::parameters_)("groups", &AudioMixer::groups_);
}

void AudioMixer::validateFields(data::ReadContext& context) {
    for (const auto& [group, parameters] : groups_) {
        for (const std::string& parameter : parameters) {
            if (!parameters_.contains(parameter)) {
                // The scope adds the group's name to the path of the reported error.
                data::FieldScope scope(context, ".groups[" + group + "]");
                context.fail("no parameter '" + parameter + "'");
            }
        }
    }
}

}  // namespace platform::engine::audio
