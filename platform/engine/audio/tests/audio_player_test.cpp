// Players, one-shots and volumes as the headless backend records them, and mixer
// parameters in decibels.

#include "platform/engine/audio/audio_player.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/audio/audio_system.h"
#include "platform/engine/audio/headless_audio_backend.h"
#include "platform/engine/data/data_loader.h"
#include "platform/engine/headless_runner.h"

namespace platform::engine::audio {
namespace {

using Kind = AudioRecord::Kind;

// Every test gets its own runner, so the records start empty. Tests drive players through the
// engine and then read what reached the backend.
class AudioPlayerTest : public ::testing::Test {
  protected:
    // The cast is unchecked: it relies on the runner's engine using the headless backend.
    HeadlessAudioBackend& sound() {
        return static_cast<HeadlessAudioBackend&>(AudioSystem::of(runner.engine()).backend());
    }
    AudioPlayer& makePlayer(const std::string& name) {
        return runner.engine().createObject(name).addComponent<AudioPlayer>();
    }

    HeadlessRunner runner;
};

// A player's volume set before play makes no record of its own; it shows up in the play record.
// Changed while the clip plays, it is recorded as a volume change on the same voice. Hence five
// records for the calls below: play, two one-shots, volume, stop.
TEST_F(AudioPlayerTest, PlaysOneShotsVolumesAndStopsAreRecorded) {
    AudioPlayer& music = makePlayer("BgmAudioSource");
    AudioPlayer& effects = makePlayer("audioSource");
    music.setClip(AudioClip{"music/prologue.ogg", 0});
    music.setLoop(true);
    music.setVolume(0.5f);
    music.play();
    effects.setVolume(0.8f);
    // The second argument scales the player's volume for this shot: 0.8 * 0.5 = 0.4. Without it
    // the shot plays at the full 0.8.
    effects.playOneShot(AudioClip{"sounds/button.wav", 0.2}, 0.5f);
    effects.playOneShot(AudioClip{"sounds/buy.wav", 0.2});
    music.setVolume(0.25f);
    music.stop();

    const auto& records = sound().records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, Kind::play);
    EXPECT_EQ(records[0].clip, "music/prologue.ogg");
    EXPECT_FLOAT_EQ(records[0].volume, 0.5f);
    EXPECT_TRUE(records[0].loop);
    EXPECT_EQ(records[0].source, "BgmAudioSource");
    EXPECT_EQ(records[1].kind, Kind::oneShot);
    EXPECT_EQ(records[1].clip, "sounds/button.wav");
    EXPECT_FLOAT_EQ(records[1].volume, 0.4f);
    EXPECT_EQ(records[2].kind, Kind::oneShot);
    EXPECT_FLOAT_EQ(records[2].volume, 0.8f);
    EXPECT_EQ(records[3].kind, Kind::volume);
    EXPECT_EQ(records[3].voice, records[0].voice);
    EXPECT_FLOAT_EQ(records[3].volume, 0.25f);
    EXPECT_EQ(records[4].kind, Kind::stop);
    EXPECT_EQ(records[4].voice, records[0].voice);
    EXPECT_FALSE(music.isPlaying());
    // One-shots overlap: both are still playing.
    EXPECT_EQ(sound().playingCount(), 2u);
}

// Playing again stops the first voice before starting the second, so the records read play, stop,
// play.
TEST_F(AudioPlayerTest, PlayRestartsTheClipAndAClipEndsAfterItsLengthInRealTime) {
    AudioPlayer& player = makePlayer("p");
    player.setClip(AudioClip{"sounds/swing.wav", 0.5});
    player.play();
    player.play();
    const auto& records = sound().records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].kind, Kind::stop);
    EXPECT_EQ(records[2].kind, Kind::play);
    ASSERT_TRUE(runner.engine().setTimeScale(0));  // sound does not pause with game time
    // The clip lasts 0.5 s. After 0.4 s it still plays, and after 0.6 s in all it has ended;
    // neither check falls on exactly 0.5, where rounding of the summed steps could decide.
    runner.runFor(0.4, 0.1);
    EXPECT_TRUE(player.isPlaying());
    runner.runFor(0.2, 0.1);
    EXPECT_FALSE(player.isPlaying());
}

// Both clips have length 0, that is unknown, so neither voice would end by itself. The count can
// reach 0 only because destroying the player stops its looping clip and its one-shot.
TEST_F(AudioPlayerTest, DestroyingAPlayerStopsWhatItPlays) {
    AudioPlayer& player = makePlayer("unit");
    player.setClip(AudioClip{"music/loop.ogg", 0});
    player.setLoop(true);
    player.play();
    player.playOneShot(AudioClip{"sounds/hit.wav", 0});
    EXPECT_EQ(sound().playingCount(), 2u);
    player.gameObject().destroy();
    // Destruction takes effect at the end of a turn, so one has to run before the count is
    // checked.
    runner.step();
    EXPECT_EQ(sound().playingCount(), 0u);
}

TEST(AudioMixerTest, DecibelsBecomeGains) {
    // The gain is 10^(dB / 20): -20 gives 0.1 and 6.0206 gives 2. The formula would leave 0.0001
    // at -80, but the mixer test below expects exactly 0 there, so -80 counts as silence.
    const std::pair<float, float> cases[] = {{0, 1},       {-20, 0.1f}, {-6.0206f, 0.5f},
                                             {6.0206f, 2}, {-80, 0},    {-200, 0}};
    for (auto [decibels, gain] : cases) {
        EXPECT_NEAR(AudioMixer::decibelsToGain(decibels), gain, 1e-4) << decibels;
    }
}

// The gains of a group's parameters multiply, together with the player's own volume: 0 dB and
// -6.0206 dB give 1 * 0.5, and a player volume of 0.5 brings that to 0.25. Mixer changes are
// checked after a step, whereas setVolume is expected to reach the playing voice at once.
TEST_F(AudioPlayerTest, MixerParametersInDecibelsSetTheGroupsLoudness) {
    auto mixer = std::make_shared<AudioMixer>();
    mixer->addParameter("BgmVolume", 0);
    mixer->addParameter("MusicVolume", 0);
    mixer->addGroup("Music", {"BgmVolume", "MusicVolume"});
    AudioPlayer& music = makePlayer("BgmAudioSource");
    music.setMixer(mixer, "Music");
    music.setClip(AudioClip{"music/map.ogg", 0});
    music.setLoop(true);
    music.play();
    const VoiceId voice = sound().records().back().voice;
    EXPECT_FLOAT_EQ(*sound().volumeOf(voice), 1);

    // Music off, as the music switch does it.
    EXPECT_TRUE(mixer->setFloat("BgmVolume", -80));
    EXPECT_EQ(mixer->getFloat("BgmVolume"), -80);
    runner.step();
    EXPECT_FLOAT_EQ(*sound().volumeOf(voice), 0);
    EXPECT_TRUE(music.isPlaying());  // muted, not stopped

    // Back on, with the volume slider at half loudness.
    EXPECT_TRUE(mixer->setFloat("BgmVolume", 0));
    EXPECT_TRUE(mixer->setFloat("MusicVolume", -6.0206f));
    runner.step();
    EXPECT_NEAR(*sound().volumeOf(voice), 0.5, 1e-4);
    music.setVolume(0.5f);
    EXPECT_NEAR(*sound().volumeOf(voice), 0.25, 1e-4);

    // Unknown names are reported by the return value, and an unknown group leaves the sound at
    // full gain.
    EXPECT_FALSE(mixer->setFloat("Missing", 0));
    EXPECT_FALSE(mixer->getFloat("Missing").has_value());
    EXPECT_FLOAT_EQ(mixer->groupGain("NoSuchGroup"), 1);
}

// Compares mixer pointers, not settings: two players naming the same asset must hold the same
// object, so that one change reaches both.
TEST_F(AudioPlayerTest, PlayersFromDataShareOneMixerAsset) {
    data::ComponentRegistry registry;
    registerComponents(registry);
    auto loader = data::DataLoader::create(registry, AUDIO_FIXTURES);
    auto roots = loader->instantiateScene(runner.engine(), "scene.json");
    auto players = roots.at(0)->getComponentsInChildren<AudioPlayer>();
    ASSERT_EQ(players.size(), 2u);
    ASSERT_NE(players[0]->mixer(), nullptr);
    EXPECT_EQ(players[0]->mixer(), players[1]->mixer());
    runner.step();  // the music starts on its first run
    // Just one of the two players starts by itself.
    ASSERT_EQ(sound().records().size(), 1u);
    EXPECT_EQ(sound().records()[0].clip, "music/map.ogg");
    EXPECT_FLOAT_EQ(sound().records()[0].volume, 1);
    players[0]->playOneShot(AudioClip{"sounds/button.wav", 0});
    // The fixture data puts the first player's one-shots at -6 dB, a gain of about 0.501.
    EXPECT_NEAR(sound().records().back().volume, AudioMixer::decibelsToGain(-6), 1e-5);
    // The same asset in a later load is the same mixer, settings and all.
    players[0]->mixer()->setFloat("BgmVolume", -80);
    EXPECT_EQ(loader->record<AudioMixer>("mixer.json")->getFloat("BgmVolume"), -80);
}

}  // namespace
}  // namespace platform::engine::audio
