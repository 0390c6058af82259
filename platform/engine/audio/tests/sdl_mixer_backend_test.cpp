// The SDL2_mixer backend plays through a device when there is one and stays silent, with
// no error escaping, when there is none.

#include "platform/engine/audio/sdl_mixer_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testing/temp_directory.h"

namespace platform::engine::audio {
namespace {

// Half a second of 16-bit mono silence as a WAV file.
void writeWav(const std::filesystem::path& path) {
    const std::uint32_t rate = 22050;
    const std::uint32_t samples = rate / 2;
    const std::uint32_t dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < samples; ++i) {
        u16(0);
    }
}

TEST(SdlMixerBackendTest, WithoutADeviceEverythingIsSilentAndNothingFails) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlMixerBackend backend(std::filesystem::temp_directory_path());
    EXPECT_FALSE(backend.available());
    const VoiceId voice =
        backend.play(PlayRequest{AudioClip{"missing.wav", 0}, 1, false, false, "x"});
    EXPECT_EQ(voice, 0u);
    EXPECT_FALSE(backend.isPlaying(voice));
    backend.setVolume(voice, 0.5f);
    backend.stop(voice);
    backend.update(0.1);
}

TEST(SdlMixerBackendTest, PlaysClipsOnADevice) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const platform::testing::TempDirectory root;
    writeWav(root / "silence.wav");
    {
        SdlMixerBackend backend(root.path());
        if (!backend.available()) {
            GTEST_SKIP() << "no dummy audio driver in this SDL build";
        }
        const VoiceId voice =
            backend.play(PlayRequest{AudioClip{"silence.wav", 0.5}, 0.5f, true, false, "x"});
        ASSERT_NE(voice, 0u);
        EXPECT_TRUE(backend.isPlaying(voice));
        backend.setVolume(voice, 0.1f);
        backend.stop(voice);
        EXPECT_FALSE(backend.isPlaying(voice));
        // A clip that cannot be loaded plays nothing and is reported once.
        EXPECT_EQ(backend.play(PlayRequest{AudioClip{"nope.wav", 0}, 1, false, true, "x"}), 0u);
    }
}

}  // namespace
}  // namespace platform::engine::audio
