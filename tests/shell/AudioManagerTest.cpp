/*
 * Runs the audio manager on a clock stepped frame by frame and checks music fades, effect clean-up
 * and the stored switches. Boot loads a scene with a manager, makes its node survive later loads
 * and loads the clips; the tests then act on that instance and read its members directly. Running
 * effects sit in parallel lists that share an index, while manual sounds have a list of their own
 * that clean-up leaves alone. Stored switches must be written before Boot, because the manager
 * takes its state from them.
 */
#include "ShellFixture.h"

#include "engine/AudioSource.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "shell/AudioManager.h"
#include "shell/PrefsKeys.h"

#include <vector>

namespace {

class AudioManagerTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RegisterScenes();
    }

    // Registration belongs to one engine, so it is repeated after each engine start. The builders
    // run only when a scene is loaded; "Otra" is empty and serves just to cause a scene change.
    void RegisterScenes() {
        eng->Scenes().Register("Audio",
                               [](engine::Scene& s) { s.Root().AddChild("Audio").AddComponent<AudioManager>(); });
        eng->Scenes().Register("Otra", [](engine::Scene&) {});
    }

    /// A manager on a node that survives loads, with its clips loaded.
    AudioManager& Boot() {
        EXPECT_TRUE(eng->Scenes().LoadScene("Audio"));
        engine::Node* node = eng->Scenes().ActiveScene().Find("Audio");
        // Must come before any other load, or the manager would go away with its scene.
        engine::SceneManager::DontDestroyOnLoad(*node);
        clock->Step(1);
        EXPECT_NE(AudioManager::Instance, nullptr);
        AudioManager::Instance->CargarClips();
        return *AudioManager::Instance;
    }

    // Imitates closing and reopening the program. ResetStores does not erase saved values: the
    // voices test reads its switch back after it. References from an earlier Boot must not be used
    // afterwards.
    void Restart() {
        StopEngine();
        ResetStores();
        StartEngine();
        RegisterScenes();
    }
};

TEST_F(AudioManagerTest, ClipsLoadFromTheAssets) {
    AudioManager& audio = Boot();
    ASSERT_NE(audio.audioClick, nullptr);
    ASSERT_NE(audio.musicaJuego, nullptr);
    EXPECT_EQ(audio.musicaMenu->Path(), "music/menu.wav");
    EXPECT_NEAR(audio.musicaMenu->Duration(), 8.0, 0.01);
}

TEST_F(AudioManagerTest, MenuMusicFadesOutThenTableMusicStartsAtItsVolume) {
    AudioManager& audio = Boot();
    audio.PlayMusic(audio.musicaMenu, 1.0f);
    clock->Step(30);
    ASSERT_TRUE(audio.IsMusicPlaying());
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 1.0f);

    audio.PlayMusic(audio.musicaJuego, 0.7f);
    // Asking for another track while one plays only begins a fade; the old clip stays on the
    // source until the fade is over.
    EXPECT_TRUE(audio.changingMusic_);
    std::vector<float> volumes;
    for (int i = 0; i < 17 && audio.changingMusic_; ++i) {
        clock->Step(1);
        // Checked again because the step may have finished the change, and then clip and volume
        // would belong to the new track.
        if (audio.changingMusic_) {
            EXPECT_EQ(audio.musicSource_->clip, audio.musicaMenu);
            volumes.push_back(audio.musicSource_->volume);
        }
    }
    ASSERT_GE(volumes.size(), 15u);
    for (size_t i = 1; i < volumes.size(); ++i)
        EXPECT_LT(volumes[i], volumes[i - 1]);
    // Over 18 frames an even fade gives about 0.94 after the first frame and 0.06 after the
    // seventeenth, which is where these two bounds come from.
    EXPECT_GT(volumes.front(), 0.9f);
    EXPECT_LT(volumes.back(), 0.1f);
    // 0.3 s at 60 frames a second: the new track starts on the 18th frame at the latest.
    clock->Step(1);
    EXPECT_FALSE(audio.changingMusic_);
    EXPECT_EQ(audio.musicSource_->clip, audio.musicaJuego);
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 0.7f);
    EXPECT_FLOAT_EQ(audio.currentMusicVolume_, 0.7f);
    EXPECT_TRUE(audio.IsMusicPlaying());
}

TEST_F(AudioManagerTest, SameTrackAskedAgainIsNeitherFadedNorRestarted) {
    AudioManager& audio = Boot();
    audio.PlayMusic(audio.musicaMenu, 1.0f);
    clock->Step(60);
    const double before = audio.musicSource_->time();
    audio.PlayMusic(audio.musicaMenu, 1.0f);
    EXPECT_FALSE(audio.changingMusic_);
    clock->Step(6);
    // A restart would put the position near 0.1 s, well below the 1 s or so noted before. The clip
    // lasts 8 s, so it cannot have wrapped round.
    EXPECT_GT(audio.musicSource_->time(), before);
}

TEST_F(AudioManagerTest, SoundOffSilencesClicksButNotBallNumbers) {
    AudioManager& audio = Boot();
    audio.SetVolume(false);
    audio.PlayClick(1.0f);
    engine::AudioSource* voice = audio.PlaySoundNumero(audio.audioWrong, 1.0f, true);
    // Effects are listed in the order they were started: the click is 0 and the number is 1. The
    // number follows the voices switch, not the sound switch.
    ASSERT_EQ(audio.fxSources_.size(), 2u);
    EXPECT_FLOAT_EQ(audio.fxSources_[0]->volume, 0.0f);
    EXPECT_FLOAT_EQ(voice->volume, 1.0f);
    // Silent effects still play and are cleaned up as usual.
    EXPECT_TRUE(audio.fxSources_[0]->IsPlaying());
}

TEST_F(AudioManagerTest, VoicesOffSilencesBallNumbersEvenWithSoundOn) {
    AudioManager& audio = Boot();
    audio.SetVocesOn(false);
    engine::AudioSource* voice = audio.PlaySoundNumero(audio.audioWrong, 1.0f, true);
    // The caller still gets a source when voices are off; only its volume is zero.
    EXPECT_FLOAT_EQ(voice->volume, 0.0f);
}

TEST_F(AudioManagerTest, ClickBeforeASceneChangeFadesOutAfterTheLoad) {
    AudioManager& audio = Boot();
    audio.PlayClick(1.0f); // a 2 s clip
    clock->Step(2);
    ASSERT_TRUE(eng->Scenes().LoadScene("Otra"));
    ASSERT_EQ(audio.fxSources_.size(), 1u);
    // The load itself marks the effect for fading, before any frame has run.
    EXPECT_TRUE(audio.fxSources_BajarVolumen[0]);
    clock->Step(9);
    ASSERT_EQ(audio.fxSources_.size(), 1u);
    // Nine of the fade's 18 frames (0.3 s) have passed, hence half volume.
    EXPECT_NEAR(audio.fxSources_[0]->volume, 0.5f, 0.02f);
    clock->Step(12);
    // 21 frames after the load the fade is over and the source is gone, although the 2 s clip had
    // played for under half a second.
    EXPECT_TRUE(audio.fxSources_.empty());
    // An effect started in the new scene is left alone.
    audio.PlayClick(1.0f);
    // Half a second is longer than a fade but shorter than the clip, so a wrongly marked effect
    // would be quiet or gone by now.
    clock->Step(30);
    ASSERT_EQ(audio.fxSources_.size(), 1u);
    EXPECT_FLOAT_EQ(audio.fxSources_[0]->volume, 1.0f);
}

TEST_F(AudioManagerTest, EffectsThatEndAreRemovedWithTheirSources) {
    AudioManager& audio = Boot();
    audio.PlaySound(audio.audioWrong, 1.0f, false); // 0.5 s
    audio.PlaySound(audio.audioClick, 1.0f, false); // 2 s
    ASSERT_EQ(audio.fxSources_.size(), 2u);
    // 40 frames are about 0.67 s: past the end of the 0.5 s clip, well before that of the 2 s one.
    clock->Step(40);
    ASSERT_EQ(audio.fxSources_.size(), 1u);
    EXPECT_EQ(audio.fxSources_[0]->clip, audio.audioClick);
    // All three lists must shrink together, or the flags at an index would describe a different
    // effect.
    EXPECT_EQ(audio.fxSources_SceneDependant.size(), 1u);
    EXPECT_EQ(audio.fxSources_BajarVolumen.size(), 1u);
}

TEST_F(AudioManagerTest, StopSoundOnlyStopsKnownSources) {
    AudioManager& audio = Boot();
    engine::AudioSource* s = audio.PlaySound(audio.audioClick, true);
    EXPECT_TRUE(audio.StopSound(s));
    clock->Step(1);
    EXPECT_TRUE(audio.fxSources_.empty());
    // The source has been cleaned up, so the pointer serves only as a value to look up; an unknown
    // one gets the same answer as null.
    EXPECT_FALSE(audio.StopSound(s));
    EXPECT_FALSE(audio.StopSound(nullptr));
}

TEST_F(AudioManagerTest, ManualSoundsAreOnlyPlayedAndDeletedWhenKnown) {
    AudioManager& audio = Boot();
    // A null source asks for a new one. Passing a known source, as further down, reuses it with
    // the new clip.
    engine::AudioSource* manual = audio.PlayManualSound(audio.audioClick, nullptr, 0.5f);
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(audio.IsManualSoundPlaying(manual));
    EXPECT_FLOAT_EQ(manual->volume, 0.5f);
    // Never cleaned up by the manager, and untouched by scene loads.
    ASSERT_TRUE(eng->Scenes().LoadScene("Otra"));
    // 200 frames are over 3 s, so the 2 s clip has ended and the source is still listed: its owner
    // has to delete it.
    clock->Step(200);
    EXPECT_EQ(audio.fxSourcesManual_.size(), 1u);
    EXPECT_EQ(audio.PlayManualSound(audio.audioWrong, manual, 1.0f), manual);
    EXPECT_EQ(manual->clip, audio.audioWrong);

    // A source the manager did not create is refused both for playing and for deletion.
    engine::AudioSource& stranger =
        eng->Scenes().ActiveScene().Root().AddChild("x").AddComponent<engine::AudioSource>();
    EXPECT_EQ(audio.PlayManualSound(audio.audioClick, &stranger, 1.0f), nullptr);
    EXPECT_FALSE(stranger.IsPlaying());
    EXPECT_FALSE(audio.DeleteManualAudioSource(&stranger));
    EXPECT_TRUE(audio.DeleteManualAudioSource(manual));
    EXPECT_FALSE(audio.DeleteManualAudioSource(manual));
}

TEST_F(AudioManagerTest, ToggleVolumeLeavesManualSoundsAlone) {
    AudioManager& audio = Boot();
    engine::AudioSource* manual = audio.PlayManualSound(audio.audioClick, nullptr, 1.0f);
    audio.PlaySound(audio.audioClick, true);
    audio.ToggleVolume();
    EXPECT_FALSE(audio.GetVolume());
    EXPECT_FLOAT_EQ(audio.fxSources_[0]->volume, 0.0f);
    EXPECT_FLOAT_EQ(manual->volume, 1.0f);
    // The default of 1 differs from the expected 0, so the check passes only if the switch was
    // really stored.
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt("PP_audioOnOff", 1), 0);
}

TEST_F(AudioManagerTest, SoundBackOnRestoresTheMusicVolume) {
    AudioManager& audio = Boot();
    audio.PlayMusic(audio.musicaJuego, 0.7f);
    audio.SetVolume(false);
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 0.7f); // unchanged until the next change
    audio.ChangeMusicVolume(0.2f);
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 0.7f); // ignored while sound is off
    audio.SetVolume(true);
    // The restored level is the one given to PlayMusic, not the 0.2 asked for while sound was off.
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 0.7f);
    audio.ChangeMusicVolume(0.2f);
    EXPECT_FLOAT_EQ(audio.musicSource_->volume, 0.2f);
    // ChangeMusicVolume alters the source alone; the remembered level stays as PlayMusic set it.
    EXPECT_FLOAT_EQ(audio.currentMusicVolume_, 0.7f);
}

TEST_F(AudioManagerTest, MusicOffFadesTheTrackOutAndIgnoresPlayMusic) {
    AudioManager& audio = Boot();
    audio.PlayMusic(audio.musicaMenu, 1.0f);
    clock->Step(5);
    audio.SetMusicaOn(false);
    // Two frames more than the 18 of a fade.
    clock->Step(20);
    EXPECT_FALSE(audio.IsMusicPlaying());
    audio.PlayMusic(audio.musicaJuego, 1.0f);
    clock->Step(2);
    EXPECT_FALSE(audio.IsMusicPlaying());
    audio.SetMusicaOn(true);
    audio.PlayMusic(audio.musicaJuego, 1.0f);
    // With no track playing there is nothing to fade out, so the music starts within the call. The
    // earlier request was dropped, so the track is asked for again.
    EXPECT_TRUE(audio.IsMusicPlaying());
}

TEST_F(AudioManagerTest, StopMusicWithoutFadeStopsAtOnce) {
    AudioManager& audio = Boot();
    audio.PlayMusic(audio.musicaMenu, 1.0f);
    audio.StopMusic(false);
    EXPECT_FALSE(audio.IsMusicPlaying());
}

struct SwitchCase {
    const char* name;
    int audio, musica, voces; // -1: not stored
    bool volumeOn, musicOn, voicesOn;
};

class AudioSwitchTest : public AudioManagerTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AudioSwitchTest, ReadsTheStoredSwitches) {
    const SwitchCase& c = GetParam();
    auto& prefs = engine::PlayerPrefs::Shared();
    // A negative value leaves the key absent, which is a different case from a stored 0.
    if (c.audio >= 0)
        prefs.SetInt("PP_audioOnOff", c.audio);
    if (c.musica >= 0)
        prefs.SetInt("musica", c.musica);
    if (c.voces >= 0)
        prefs.SetInt("voces", c.voces);
    AudioManager& audio = Boot();
    EXPECT_EQ(audio.GetVolume(), c.volumeOn);
    EXPECT_EQ(audio.GetMusicON(), c.musicOn);
    EXPECT_EQ(audio.GetVocesON(), c.voicesOn);
}

// A missing key reads as on and a stored 0 as off. For musica a 2 is off as well, so that switch
// is not a plain test for non-zero.
INSTANTIATE_TEST_SUITE_P(Stored, AudioSwitchTest,
                         ::testing::Values(SwitchCase{"NothingStored", -1, -1, -1, true, true, true},
                                           SwitchCase{"MusicaTwoIsOff", -1, 2, -1, true, false, true},
                                           SwitchCase{"AllZero", 0, 0, 0, false, false, false},
                                           SwitchCase{"AllOne", 1, 1, 1, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioManagerTest, VoicesOffSurvivesARestart) {
    Boot().SetVocesOn(false);
    Restart();
    EXPECT_FALSE(Boot().GetVocesON());
}

TEST_F(AudioManagerTest, SecondManagerStaysIdleWhileTheFirstLives) {
    AudioManager& first = Boot();
    auto& second = eng->Scenes().ActiveScene().Root().AddChild("Otro").AddComponent<AudioManager>();
    // No frame has run, so the second manager finds the first and goes idle while it is being
    // added. Its PlaySound then returns null.
    EXPECT_TRUE(second.IsIdle());
    EXPECT_EQ(AudioManager::Instance, &first);
    EXPECT_EQ(second.PlaySound(first.audioClick, true), nullptr);
}

} // namespace
