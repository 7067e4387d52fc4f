// The SDL_mixer device plays the generated clips and falls back to silence without a device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "RenderTestUtil.h"

namespace {

using namespace engine;
using namespace rendertest;

// Each test gets a fresh device, so voices left playing by one test don't count in the next.
class MixerAudio : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltAssets();
        device = CreateMixerAudioDevice();
        ASSERT_NE(device, nullptr);
        // Creation answers a failed open with a NullAudioDevice, not with null. Without this check
        // the tests would run against the silent device and say nothing about the mixer.
        ASSERT_EQ(dynamic_cast<NullAudioDevice*>(device.get()), nullptr)
            << "needs an audio driver (SDL_AUDIODRIVER=dummy)";
    }
    std::unique_ptr<AudioDevice> device;
};

TEST_F(MixerAudio, ClipDurationsMatchTheFiles) {
    auto click = device->LoadClip("sounds/click.wav");
    ASSERT_NE(click, nullptr);
    EXPECT_NEAR(click->Duration(), *ReadWavDuration(Assets::Path("sounds/click.wav").string()), 0.01);
    auto table = device->LoadClip("music/table.wav");
    ASSERT_NE(table, nullptr);
    EXPECT_NEAR(table->Duration(), 20.0, 0.05);
    // Loaded once: the same clip comes back.
    EXPECT_EQ(device->LoadClip("sounds/click.wav"), click);
}

TEST_F(MixerAudio, PlayStopAndPlayingState) {
    auto music = device->LoadClip("music/menu.wav");
    ASSERT_NE(music, nullptr);
    const VoiceId voice = device->Play(music, 0.7f, true);
    // Voice 0 means that nothing was started, so a valid voice is never 0.
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(device->IsPlaying(voice));
    EXPECT_EQ(device->PlayingCount(), 1);
    device->SetVolume(voice, 0.2f);
    EXPECT_GE(device->PlaybackTime(voice), 0.0);
    // The voice loops, and its time is still expected to lie within one pass of the clip.
    EXPECT_LT(device->PlaybackTime(voice), music->Duration());
    device->Stop(voice);
    EXPECT_FALSE(device->IsPlaying(voice));
    device->Update(0.016);
    EXPECT_EQ(device->PlayingCount(), 0);
}

TEST_F(MixerAudio, ManyOverlappingSoundsGetTheirOwnVoices) {
    // The 20 second clip is chosen for its length: none of the 40 voices, which don't loop, can
    // finish before they are counted.
    auto clip = device->LoadClip("music/table.wav");
    ASSERT_NE(clip, nullptr);
    std::vector<VoiceId> voices;
    for (int i = 0; i < 40; ++i)
        voices.push_back(device->Play(clip, 0.1f, false));
    for (VoiceId v : voices) {
        ASSERT_NE(v, 0u);
        EXPECT_TRUE(device->IsPlaying(v));
    }
    EXPECT_EQ(device->PlayingCount(), 40);
}

TEST_F(MixerAudio, MissingFilesAndEmptyClipsAreRefused) {
    EXPECT_EQ(device->LoadClip("sounds/no_such_sound.wav"), nullptr);
    EXPECT_EQ(device->Play(nullptr, 1.0f, false), 0u);
    EXPECT_FALSE(device->IsPlaying(12345));
    device->Stop(12345); // unknown voices are ignored
}

TEST(MixerAudioFallback, NoDeviceGivesTheNullDevice) {
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto device = CreateMixerAudioDevice();
    // The environment is restored before any assertion, so a failure here can't leave later tests
    // without a driver. A variable that was not set is removed again, not set to an empty text.
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<NullAudioDevice*>(device.get()), nullptr);
}

} // namespace
