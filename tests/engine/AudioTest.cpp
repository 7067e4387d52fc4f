/*
 * Checks clip loading and playback on a silent device, using WAV files generated into a temporary
 * folder. That folder becomes the asset root during each test, so clips are loaded by relative
 * path. Playback is advanced by the fixture's frames of a sixtieth of a second, which makes a
 * one-second clip last exactly 60 of them. The device's counts of playing and started voices show
 * what the sources did, as there is no sound to examine.
 */
#include "EngineFixture.h"

#include "engine/Assets.h"
#include "engine/AudioSource.h"
#include "engine/Time.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace engine;

namespace {

// Appends the value lowest byte first, as WAV requires, whatever the machine's own byte order:
// 8000 is 0x1F40 and becomes 40 1F 00 00.
void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// A 16-bit mono PCM WAV of `seconds` at 8 kHz, optionally with an extra chunk before "data".
std::string MakeWav(double seconds, bool extraChunk = false, std::uint32_t declaredData = 0) {
    const std::uint32_t rate = 8000;
    // Two bytes per sample, so 1.5 s at 8000 samples a second gives 24000 bytes.
    const std::uint32_t bytes = static_cast<std::uint32_t>(seconds * rate * 2);
    std::string body = "WAVE";
    body += "fmt ";
    // The format chunk holds 16 bytes: PCM, one channel, the sample rate, the bytes per second,
    // the bytes per sample frame and the bits per sample.
    PutU32(body, 16);
    PutU16(body, 1);
    PutU16(body, 1);
    PutU32(body, rate);
    PutU32(body, rate * 2);
    PutU16(body, 2);
    PutU16(body, 16);
    if (extraChunk) {
        body += "LIST";
        // The declared size of 3 leaves out the padding byte, so a reader must skip 4 bytes or it
        // will look for the next chunk one byte too early.
        PutU32(body, 3);
        body += "abc";
        body += '\0'; // padding to an even size
    }
    body += "data";
    // Zero means the true size is declared; another value lets the header disagree with the bytes
    // that follow.
    PutU32(body, declaredData ? declaredData : bytes);
    body.append(bytes, '\0');
    std::string file = "RIFF";
    // The RIFF size covers everything after this field, including the WAVE tag that begins the
    // body.
    PutU32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

class AudioTest : public EngineTest {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("bingo-audio-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sounds");
        Write("sounds/one.wav", MakeWav(1.0));
        Assets::SetRoot(dir);
    }
    void TearDown() override {
        // The root is cleared first so that it does not go on naming a folder that is about to be
        // deleted.
        Assets::SetRoot({});
        std::filesystem::remove_all(dir);
    }
    // The folder part of the path must already exist. The temporary stream closes within its
    // statement, so the file is complete when the full path is returned.
    std::string Write(const std::string& rel, const std::string& bytes) {
        std::ofstream(dir / rel, std::ios::binary) << bytes;
        return (dir / rel).string();
    }
    std::filesystem::path dir;
};

TEST_F(AudioTest, WavHeaderGivesTheDuration) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<double> expected;
    };
    // An expected value of nullopt means that no duration can be read. The streamed case declares
    // the largest 32-bit size but must be measured by its real bytes, giving 0.5 s. The truncated
    // case keeps 20 bytes, ending right after the format chunk's size.
    std::vector<Case> cases = {
        {"plain", MakeWav(1.5), 1.5},
        {"extraChunk", MakeWav(0.25, true), 0.25},
        {"streamedLength", MakeWav(0.5, false, 0xFFFFFFFFu), 0.5},
        {"notRiff", "hello world, not a wav file", std::nullopt},
        {"truncatedHeader", MakeWav(1.0).substr(0, 20), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (auto& c : cases) {
        std::string path = Write(std::string(c.name) + ".wav", c.bytes);
        auto d = ReadWavDuration(path);
        // Stops here on a mismatch, so the expected value is never dereferenced when it is empty.
        ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.name;
        if (d) {
            EXPECT_NEAR(*d, *c.expected, 1e-9) << c.name;
        }
    }
    EXPECT_FALSE(ReadWavDuration((dir / "missing.wav").string()).has_value());
}

TEST_F(AudioTest, NullDeviceStopsASourceAfterTheClipsDurationOfRealTime) {
    AudioSource& src = Root().AddChild("s").AddComponent<AudioSource>();
    src.clip = engine->GetAudioDevice()->LoadClip("sounds/one.wav");
    ASSERT_NE(src.clip, nullptr);
    EXPECT_DOUBLE_EQ(src.clip->Duration(), 1.0);
    Time::SetTimeScale(0.0f); // audio runs in real time
    src.Play();
    EXPECT_TRUE(src.IsPlaying());
    // After 59 frames the clip has a sixtieth of a second left; the next frame brings it to its
    // full 1.0 s and ends it.
    Frames(59);
    EXPECT_TRUE(src.IsPlaying());
    EXPECT_NEAR(src.time(), 59.0 / 60.0, 1e-6);
    Frames(1);
    EXPECT_FALSE(src.IsPlaying());
}

TEST_F(AudioTest, LoopingSourceKeepsPlayingAndWrapsItsTime) {
    AudioSource& src = Root().AddChild("s").AddComponent<AudioSource>();
    src.clip = engine->GetAudioDevice()->LoadClip("sounds/one.wav");
    src.loop = true;
    src.Play();
    // Ninety frames are 1.5 s, so the one-second clip has wrapped once and stands at 0.5.
    Frames(90);
    EXPECT_TRUE(src.IsPlaying());
    EXPECT_NEAR(src.time(), 0.5, 1e-6);
    src.Stop();
    EXPECT_FALSE(src.IsPlaying());
}

TEST_F(AudioTest, DestroyingOrDeactivatingTheNodeStopsTheSound) {
    auto clip = engine->GetAudioDevice()->LoadClip("sounds/one.wav");
    AudioSource& a = Root().AddChild("a").AddComponent<AudioSource>();
    AudioSource& b = Root().AddChild("b").AddComponent<AudioSource>();
    a.clip = clip;
    b.clip = clip;
    a.Play();
    b.PlayOneShot(clip);
    EXPECT_EQ(engine->GetAudioDevice()->PlayingCount(), 2);
    // One source is deactivated and the other's node destroyed, covering both a normal play and a
    // one-shot; the frame after them lets both take effect.
    a.GetNode().SetActive(false);
    b.GetNode().Destroy();
    Frames(1);
    EXPECT_EQ(engine->GetAudioDevice()->PlayingCount(), 0);
}

TEST_F(AudioTest, PlayOnAwakeStartsBeforeTheFirstUpdate) {
    AudioSource& src = Root().AddChild("s").AddComponent<AudioSource>();
    src.clip = engine->GetAudioDevice()->LoadClip("sounds/one.wav");
    // Set after the component was added but before the first frame, which is still early enough to
    // count.
    src.playOnAwake = true;
    Frames(1);
    EXPECT_TRUE(src.IsPlaying());
}

TEST_F(AudioTest, MissingOrDamagedClipLoadsAsNull) {
    // The RIFF and WAVE tags are in place, but no format or data chunk follows them.
    Write("sounds/bad.wav", "RIFF....WAVEjunk");
    EXPECT_EQ(engine->GetAudioDevice()->LoadClip("sounds/nothere.wav"), nullptr);
    EXPECT_EQ(engine->GetAudioDevice()->LoadClip("sounds/bad.wav"), nullptr);
    AudioSource& src = Root().AddChild("s").AddComponent<AudioSource>();
    src.Play(); // no clip: nothing plays, nothing breaks
    EXPECT_FALSE(src.IsPlaying());
}

TEST_F(AudioTest, VolumeChangesReachThePlayingVoice) {
    // The count of started voices is read through the null device's own type, hence the cast.
    auto* device = dynamic_cast<NullAudioDevice*>(engine->GetAudioDevice());
    ASSERT_NE(device, nullptr);
    AudioSource& src = Root().AddChild("s").AddComponent<AudioSource>();
    src.clip = device->LoadClip("sounds/one.wav");
    src.loop = true;
    src.Play();
    src.volume = 0.25f;
    Frames(1);
    EXPECT_EQ(device->PlayingCount(), 1);
    // Still one start, so the new volume did not restart the voice.
    EXPECT_EQ(device->StartedCount(), 1u);
    src.mute = true;
    Frames(1);
    src.Play();
    // Playing again starts a second voice even when muted, and the count of one playing shows that
    // it replaced the first.
    EXPECT_EQ(device->StartedCount(), 2u);
    EXPECT_EQ(device->PlayingCount(), 1);
}

} // namespace
