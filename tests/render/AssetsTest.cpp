// The asset build must have produced every file the game loads, with usable contents.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// These tests inspect the built asset tree at a path fixed at compile time: sounds, voices, music,
// pictures and fonts. Audio checks go through ExpectAudible, which has ReadWav parse the file and
// then judges format, length and loudness; picture sizes come from the header fields IsPng reads.
// One test runs the two generator programs into a temporary directory and compares the results
// byte for byte with the built files. The tests share nothing but this path and only read below
// it, so they can run in any order.
const fs::path kAssets = BINGO_TEST_ASSET_DIR;

// Filled by ReadWav. The peak is measured for 16-bit data alone and stays 0 for other depths.
struct WavInfo {
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    double seconds = 0;
    int peak = 0; // largest absolute 16-bit sample
};

// Little-endian: bytes 22 56 00 00 (hex) give 0x5622, which is 22050. Each byte is widened to
// unsigned first, so a high top byte never shifts into an int's sign bit.
uint32_t U32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Walks the RIFF chunks; nullopt for anything that is not PCM WAV.
std::optional<WavInfo> ReadWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first so the comparisons stay inside the buffer. A file that can't be
    // opened reads as empty and ends here too.
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavInfo info;
    bool haveFmt = false;
    size_t pos = 12;
    while (pos + 8 <= d.size()) {
        const uint32_t size = U32(&d[pos + 4]);
        const size_t body = pos + 8;
        if (std::memcmp(&d[pos], "fmt ", 4) == 0 && size >= 16 && body + 16 <= d.size()) {
            // Format tag 1 is plain PCM; the sample arithmetic below holds for nothing else.
            if (U16(&d[body]) != 1)
                return std::nullopt;
            info.channels = U16(&d[body + 2]);
            info.sampleRate = int(U32(&d[body + 4]));
            info.bits = U16(&d[body + 14]);
            // A data chunk seen before this point is skipped like an unknown one, since its frame
            // size isn't known yet.
            haveFmt = true;
        } else if (std::memcmp(&d[pos], "data", 4) == 0 && haveFmt) {
            // Clamps a declared size that runs past the end of the file. The loop condition
            // guarantees body <= d.size(), so the subtraction can't wrap.
            const size_t bytes = std::min<size_t>(size, d.size() - body);
            const int frameBytes = info.channels * info.bits / 8;
            if (frameBytes <= 0 || info.sampleRate <= 0)
                return std::nullopt;
            // Whole frames only: 44100 bytes of 16-bit mono are 22050 frames, or 1.0 s at 22050
            // Hz.
            info.seconds = double(bytes / size_t(frameBytes)) / info.sampleRate;
            if (info.bits == 16) {
                for (size_t i = body; i + 1 < body + bytes; i += 2) {
                    // Sign-extended through int16_t but held as int, so negating -32768 gives
                    // 32768 without overflow.
                    const int s = int16_t(U16(&d[i]));
                    info.peak = std::max(info.peak, s < 0 ? -s : s);
                }
            }
            return info;
        }
        // RIFF pads odd chunks to an even length: a 5-byte body moves the position on by 6.
        pos = body + size + (size & 1);
    }
    return std::nullopt;
}

bool IsPng(const fs::path& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A short read sets the stream's fail state, so truncated files are refused. The outputs are
    // written only on success.
    if (!in || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    auto be = [](const unsigned char* p) { return int(p[0]) << 24 | int(p[1]) << 16 | int(p[2]) << 8 | int(p[3]); };
    *w = be(head + 16);
    *h = be(head + 20);
    return true;
}

// A failed ASSERT leaves just this helper, so the calling loop still checks the remaining clips;
// the trace names the file at fault.
void ExpectAudible(const fs::path& path, double minSeconds) {
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(fs::exists(path));
    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav.has_value()) << "not a PCM WAV";
    EXPECT_EQ(wav->bits, 16);
    EXPECT_TRUE(wav->sampleRate == 22050 || wav->sampleRate == 44100) << wav->sampleRate;
    // The comparison is strict, so even a minimum of 0.0 demands at least one full frame.
    EXPECT_GT(wav->seconds, minSeconds);
    EXPECT_GT(wav->peak, 1000) << "silent clip";
}

TEST(Assets, VoicesExistForEveryNumberInEveryList) {
    for (const char* lang : {"en", "es", "fr", "pt", "it"}) {
        // Zero is included, which makes 76 clips per language.
        for (int n = 0; n <= 75; ++n) {
            const auto wav = kAssets / "voices" / lang / (std::to_string(n) + ".wav");
            ExpectAudible(wav, 0.2);
        }
    }
}

TEST(Assets, VoiceListsDifferByLanguage) {
    // The same number spoken by two voices can't give byte-identical clips.
    auto size = [](const char* lang) { return fs::file_size(kAssets / "voices" / lang / "47.wav"); };
    EXPECT_NE(size("en"), size("es"));
    EXPECT_NE(size("es"), size("it"));
}

TEST(Assets, EverySoundEffectHasADuration) {
    for (const char* name :
         {"click", "click2", "wrong", "ball", "mark", "prize", "bingo", "player_join", "player_leave", "chat"}) {
        ExpectAudible(kAssets / "sounds" / (std::string(name) + ".wav"), 0.0);
    }
}

TEST(Assets, MusicLoopsLastAtLeastEightSecondsAndLoopWithoutAJump) {
    for (const char* name : {"menu", "table"}) {
        const fs::path path = kAssets / "music" / (std::string(name) + ".wav");
        ExpectAudible(path, 8.0);
        // The last and first samples must join smoothly, or the loop clicks.
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 44 header bytes plus two 16-bit samples make 48, so both reads below stay in bounds.
        ASSERT_GT(d.size(), 48u);
        // Samples start at 44 when a 16-byte format chunk is followed directly by the data: 12 + 8
        // + 16 + 8.
        const int first = int16_t(U16(&d[44]));
        const int last = int16_t(U16(&d[d.size() - 2]));
        EXPECT_LT(std::abs(first - last), 3000) << name;
    }
}

TEST(Assets, PicturesArePngsOfTheExpectedSize) {
    std::vector<std::pair<std::string, int>> pictures = {{"avatar_default.png", 256}, {"icon.png", 512}};
    for (int i = 1; i <= 8; ++i)
        pictures.emplace_back("bot_" + std::to_string(i) + ".png", 256);
    for (const char* letter : {"b", "i", "n", "g", "o"})
        pictures.emplace_back(std::string("ball_") + letter + ".png", 256);
    for (const auto& [name, side] : pictures) {
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        // ASSERT here ends the whole test at the first bad picture.
        ASSERT_TRUE(IsPng(kAssets / "pictures" / name, &w, &h));
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side);
    }
}

TEST(Assets, BotPicturesAreAllDifferent) {
    std::vector<std::string> contents;
    for (int i = 1; i <= 8; ++i) {
        std::ifstream in(kAssets / "pictures" / ("bot_" + std::to_string(i) + ".png"), std::ios::binary);
        contents.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Compares the newest picture with each earlier one, 28 pairs in all; j + 1 turns the
        // index back into the bot's number.
        for (size_t j = 0; j + 1 < contents.size(); ++j)
            EXPECT_NE(contents[j], contents.back()) << j + 1 << " vs " << i;
    }
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

TEST(Assets, GeneratorsMakeTheSameFilesEveryTime) {
    // Rebuilds must not churn: the same recipe gives byte-identical assets.
    const fs::path dir = fs::temp_directory_path() / ("render_tests_regen_" + std::to_string(::getpid()));
    // Clears leftovers from an earlier process that had the same id.
    fs::remove_all(dir);
    // The paths are quoted because std::system hands the line to a shell, which would split them
    // at spaces.
    const std::string synth = std::string("\"") + BINGO_TEST_SYNTH + "\" \"" + dir.string() + "\"";
    const std::string picgen = std::string("\"") + BINGO_TEST_PICGEN + "\" \"" + dir.string() + "\" \"" +
                               (kAssets / "fonts" / "DejaVuSans-Bold.ttf").string() + "\"";
    ASSERT_EQ(std::system(synth.c_str()), 0);
    ASSERT_EQ(std::system(picgen.c_str()), 0);
    for (const char* file : {"sounds/click.wav", "sounds/bingo.wav", "music/menu.wav", "music/table.wav",
                             "pictures/bot_5.png", "pictures/icon.png", "pictures/ball_o.png"}) {
        EXPECT_EQ(Slurp(dir / file), Slurp(kAssets / file)) << file;
    }
    fs::remove_all(dir);
}

TEST(Assets, GeneratorsRefuseABadCommandLine) {
    // The first call gives no output directory and the second leaves out the font path; both must
    // exit with a nonzero status.
    EXPECT_NE(std::system((std::string("\"") + BINGO_TEST_SYNTH + "\" 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((std::string("\"") + BINGO_TEST_PICGEN + "\" /tmp 2>/dev/null").c_str()), 0);
}

TEST(Assets, FontsAreCopied) {
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
        const fs::path path = kAssets / "fonts" / name;
        // Must stop here on a missing file, because file_size would throw.
        ASSERT_TRUE(fs::exists(path)) << name;
        EXPECT_GT(fs::file_size(path), 100000u) << name;
    }
}

} // namespace
