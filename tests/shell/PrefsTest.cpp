/*
 * Exercises the plain and encrypted preference stores directly on files, without an engine. Each
 * test works in its own temporary folder, writes through one store object or puts raw bytes in
 * place, then opens a new object on the same path to see what survived. Damage is noticed on
 * opening: the store falls back to defaults, logs the event and keeps the old content beside it
 * under a ".bad" name. Saves go through a ".tmp" file, so a failed write leaves the previous file
 * as it was.
 */
#include "engine/EncryptedPrefs.h"
#include "engine/PlayerPrefs.h"

#include "engine/Log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::string s;
    engine::ReadWholeFile(p, s);
    return s;
}

/// Collects what the game's logger writes while it lives.
class LogCapture {
public:
    // The sink keeps a reference to m_text, so m_text has to be declared before it: it is then
    // built first and destroyed last.
    LogCapture() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        engine::Log().sinks().push_back(m_sink);
    }
    // Removes this object's own sink by pointer and leaves the logger's other sinks in place.
    ~LogCapture() {
        auto& sinks = engine::Log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    std::string Text() const { return m_text.str(); }
    // Counts line ends, and the logger finishes each message with one, so a single message without
    // inner breaks counts as 1.
    size_t Lines() const {
        std::string t = Text();
        return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
    }

private:
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

// Binary mode keeps the bytes unchanged. The temporary stream closes at the end of the statement,
// so the file is complete when the function returns.
void WriteRaw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class PrefsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("bingo_prefs_" + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code, a folder that can't be removed does not throw and fail a test that
        // has passed.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(PrefsFileTest, PlainValuesSurviveASaveAndReload) {
    {
        engine::PlayerPrefs p(dir / "p.json");
        // The stored 0 differs from the default of 1 used when reading, so a lost value can't pass
        // unnoticed. The same holds for the other two keys.
        p.SetInt("musica", 0);
        p.SetFloat("f", 0.7f);
        p.SetString("idioma", "FR");
        ASSERT_TRUE(p.Save());
    }
    engine::PlayerPrefs p(dir / "p.json");
    EXPECT_EQ(p.GetInt("musica", 1), 0);
    EXPECT_FLOAT_EQ(p.GetFloat("f", 0), 0.7f);
    EXPECT_EQ(p.GetString("idioma", "EN"), "FR");
    EXPECT_FALSE(p.WasDamaged());
}

TEST_F(PrefsFileTest, PlainReadsOfAbsentOrOtherTypedKeysGiveTheDefault) {
    engine::PlayerPrefs p(dir / "p.json");
    // The plain store keeps types apart: the text "12" is not converted, and an integer read gives
    // the default.
    p.SetString("s", "12");
    EXPECT_EQ(p.GetInt("s", 5), 5);
    EXPECT_EQ(p.GetInt("missing", 9), 9);
    EXPECT_TRUE(p.HasKey("s"));
    p.DeleteKey("s");
    EXPECT_FALSE(p.HasKey("s"));
}

TEST_F(PrefsFileTest, PlainWholeFloatStaysAFloat) {
    {
        engine::PlayerPrefs p(dir / "p.json");
        // A whole number such as 1.0 could come back from JSON as an integer, which a typed read
        // would reject. The default of 3.0 would then give it away.
        p.SetFloat("speed", 1.0f);
        ASSERT_TRUE(p.Save());
    }
    engine::PlayerPrefs p(dir / "p.json");
    EXPECT_FLOAT_EQ(p.GetFloat("speed", 3.0f), 1.0f);
}

TEST_F(PrefsFileTest, DamagedPlainFileGivesDefaultsAndIsKeptAside) {
    WriteRaw(dir / "p.json", "{not json");
    // Capturing starts before the store is built, because the damage is found and logged in the
    // constructor.
    LogCapture log;
    engine::PlayerPrefs p(dir / "p.json");
    EXPECT_TRUE(p.WasDamaged());
    EXPECT_EQ(log.Lines(), 1u) << log.Text();
    EXPECT_NE(log.Text().find("p.json.bad"), std::string::npos) << log.Text();
    EXPECT_EQ(p.GetInt("musica", 1), 1);
    EXPECT_EQ(ReadAll(dir / "p.json.bad"), "{not json");
    // A later save writes a fresh file and leaves the damaged one alone.
    p.SetInt("musica", 0);
    ASSERT_TRUE(p.Save());
    EXPECT_EQ(ReadAll(dir / "p.json.bad"), "{not json");
    EXPECT_EQ(engine::PlayerPrefs(dir / "p.json").GetInt("musica", 1), 0);
}

TEST_F(PrefsFileTest, SecondDamagedFileDoesNotOverwriteTheFirstKeptOne) {
    // This is valid JSON but an array and not an object, and the store treats it as damaged too.
    // The second damaged file gets the suffix ".bad.1", as ".bad" is taken.
    WriteRaw(dir / "p.json", "[1]");
    engine::PlayerPrefs first(dir / "p.json");
    WriteRaw(dir / "p.json", "[2]");
    engine::PlayerPrefs second(dir / "p.json");
    EXPECT_EQ(ReadAll(dir / "p.json.bad"), "[1]");
    EXPECT_EQ(ReadAll(dir / "p.json.bad.1"), "[2]");
}

TEST_F(PrefsFileTest, FailedSaveLeavesTheOldFileIntact) {
    engine::PlayerPrefs p(dir / "p.json");
    p.SetInt("cartones", 5);
    ASSERT_TRUE(p.Save());
    const std::string before = ReadAll(dir / "p.json");
    // A folder where the temporary file must go makes the write fail.
    fs::create_directories(dir / "p.json.tmp");
    p.SetInt("cartones", 99);
    EXPECT_FALSE(p.Save());
    EXPECT_EQ(ReadAll(dir / "p.json"), before);
    // Read by a new object, as p itself still has 99 in memory after the failed save.
    EXPECT_EQ(engine::PlayerPrefs(dir / "p.json").GetInt("cartones", 0), 5);
}

TEST_F(PrefsFileTest, AtomicWriteLeavesNoTemporaryFile) {
    ASSERT_TRUE(engine::WriteFileAtomically(dir / "f.txt", "hello"));
    EXPECT_EQ(ReadAll(dir / "f.txt"), "hello");
    EXPECT_FALSE(fs::exists(dir / "f.txt.tmp"));
}

// Fixed credentials for the encrypted store, with the same lengths as the shell's defaults, 9 and
// 18 characters.
class EncryptedPrefsTest : public PrefsFileTest {
protected:
    static constexpr const char* kPassword = "abcdefghi";
    static constexpr const char* kSalt = "abcdefghijklmnopqr";
};

TEST_F(EncryptedPrefsTest, ValuesRoundTripAndCannotBeReadInTheFile) {
    {
        engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
        e.SetInt("cartones", 123457);
        e.SetString("nombre", "bingo4321");
        e.SetFloat("velocidadBolas", 1.5f);
        ASSERT_TRUE(e.Save());
    }
    const std::string bytes = ReadAll(dir / "e.json");
    // The key names are searched for as well as the values, since both must be unreadable in the
    // file.
    for (const char* secret : {"123457", "bingo4321", "cartones", "nombre", "velocidadBolas", "1.5"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    EXPECT_EQ(e.GetInt("cartones", 5), 123457);
    EXPECT_EQ(e.GetString("nombre", "--sinnombre"), "bingo4321");
    EXPECT_FLOAT_EQ(e.GetFloat("velocidadBolas", 1), 1.5f);
    EXPECT_TRUE(e.HasKey("cartones"));
    EXPECT_FALSE(e.HasKey("exp"));
}

TEST_F(EncryptedPrefsTest, EveryWriteUsesAFreshNonce) {
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    e.SetInt("a", 1);
    ASSERT_TRUE(e.Save());
    const std::string first = ReadAll(dir / "e.json");
    // Key, value and password are the same as before, so a difference between the two files can
    // only come from the encryption itself.
    e.SetInt("a", 1);
    ASSERT_TRUE(e.Save());
    EXPECT_NE(ReadAll(dir / "e.json"), first);
}

TEST_F(EncryptedPrefsTest, IntegerReadOfNonNumericTextGivesTheDefault) {
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    e.SetString("cartones", "many");
    EXPECT_EQ(e.GetInt("cartones", 5), 5);
    // The whole text has to be a number: "12x" is refused although it starts with digits, while
    // "-3" is accepted. Unlike the plain store, this one does turn numeric text into an integer.
    e.SetString("cartones", "12x");
    EXPECT_EQ(e.GetInt("cartones", 5), 5);
    e.SetString("cartones", "-3");
    EXPECT_EQ(e.GetInt("cartones", 5), -3);
}

TEST_F(EncryptedPrefsTest, WrongPasswordGivesDefaultsAndKeepsTheFile) {
    {
        engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
        e.SetInt("cartones", 42);
        ASSERT_TRUE(e.Save());
    }
    const std::string original = ReadAll(dir / "e.json");
    LogCapture log;
    engine::EncryptedPrefs wrong(dir / "e.json", "zzzzzzzzz", kSalt);
    EXPECT_TRUE(wrong.WasDamaged());
    // The log names the password as the cause, even though the store reports the file as damaged
    // here just as it does for broken content.
    EXPECT_NE(log.Text().find("does not open with this password"), std::string::npos) << log.Text();
    EXPECT_EQ(wrong.GetInt("cartones", 5), 5);
    EXPECT_EQ(ReadAll(dir / "e.json.bad"), original);
}

TEST_F(EncryptedPrefsTest, CorruptedFileGivesDefaultsAndKeepsTheBadFile) {
    {
        engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
        e.SetInt("cartones", 42);
        ASSERT_TRUE(e.Save());
    }
    std::string bytes = ReadAll(dir / "e.json");
    // Flip one character inside the sealed value of the only entry.
    auto entries = bytes.find("\"entries\"");
    ASSERT_NE(entries, std::string::npos);
    // The 12 characters skipped are the quoted name, colon, space and opening brace, so the search
    // starts at the first entry and finds the separator between its key and its value.
    auto colon = bytes.find("\": \"", entries + 12);
    ASSERT_NE(colon, std::string::npos);
    // The separator is 4 characters long, so this is the seventh character of the sealed value.
    size_t at = colon + 10;
    // Picks a letter that differs from the present one. The file remains valid JSON, and only the
    // sealed content is wrong.
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    WriteRaw(dir / "e.json", bytes);

    LogCapture log;
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    EXPECT_TRUE(e.WasDamaged());
    EXPECT_EQ(log.Lines(), 1u) << log.Text();
    EXPECT_EQ(e.GetInt("cartones", 5), 5);
    EXPECT_EQ(ReadAll(dir / "e.json.bad"), bytes);
}

TEST_F(EncryptedPrefsTest, GarbageFileGivesDefaults) {
    // The explicit length of 10 is needed because the text begins with a zero byte, which would
    // otherwise end it at once.
    WriteRaw(dir / "e.json", std::string("\x00\xff garbage", 10));
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    EXPECT_TRUE(e.WasDamaged());
    EXPECT_EQ(e.GetInt("exp", 0), 0);
    EXPECT_TRUE(fs::exists(dir / "e.json.bad"));
}

TEST_F(EncryptedPrefsTest, FailedSaveLeavesTheOldFileIntact) {
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    e.SetInt("cartones", 7);
    ASSERT_TRUE(e.Save());
    const std::string before = ReadAll(dir / "e.json");
    // As in the plain store's test, a folder occupying the temporary name makes the save fail.
    fs::create_directories(dir / "e.json.tmp");
    e.SetInt("cartones", 8);
    EXPECT_FALSE(e.Save());
    EXPECT_EQ(ReadAll(dir / "e.json"), before);
}

TEST_F(EncryptedPrefsTest, ValuesCannotBeSwappedBetweenKeys) {
    {
        engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
        // Both numbers have six digits, so their sealed forms have equal length and can trade
        // places without moving anything else in the file.
        e.SetInt("cartones", 111111);
        e.SetInt("exp", 999999);
        ASSERT_TRUE(e.Save());
    }
    // Swap the two sealed values in the file.
    std::string bytes = ReadAll(dir / "e.json");
    auto doc = bytes;
    // Start and end offsets of the two sealed values, end excluded.
    std::vector<std::pair<size_t, size_t>> values;
    size_t pos = bytes.find("\"entries\"");
    for (int i = 0; i < 2; ++i) {
        // On the second pass the search begins 12 characters after the first value's closing
        // quote, which has to fall before the second key's separator.
        size_t keyEnd = bytes.find("\": \"", pos + 12);
        size_t start = keyEnd + 4;
        size_t end = bytes.find('"', start);
        values.emplace_back(start, end);
        pos = end;
    }
    std::string a = bytes.substr(values[0].first, values[0].second - values[0].first);
    std::string b = bytes.substr(values[1].first, values[1].second - values[1].first);
    ASSERT_EQ(a.size(), b.size());
    // The edits go into a copy. The second offset is still right after the first replacement
    // because the lengths are equal.
    doc.replace(values[0].first, a.size(), b);
    doc.replace(values[1].first, b.size(), a);
    WriteRaw(dir / "e.json", doc);
    engine::EncryptedPrefs e(dir / "e.json", kPassword, kSalt);
    EXPECT_TRUE(e.WasDamaged());
    // A sealed value is tied to its key, so the number stored for exp must not turn up as the
    // wallet.
    EXPECT_NE(e.GetInt("cartones", 5), 999999);
}

} // namespace
