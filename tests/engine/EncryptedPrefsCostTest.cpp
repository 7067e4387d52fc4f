// The key derivation's cost: a new file gets the lighter default and records it; a file that
// records another cost (the earlier 64 MiB default) still opens with it and keeps it.

#include "engine/EncryptedPrefs.h"
#include "engine/PlayerPrefs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include <sodium.h>
#include <unistd.h>

namespace fs = std::filesystem;
using engine::EncryptedPrefs;

namespace {

// Gives each test an empty folder of its own. The process id in the name keeps test programs that
// run side by side apart, and the destructor clears the folder for the next test in the same
// process.
class EncryptedPrefsCostTest : public ::testing::Test {
protected:
    EncryptedPrefsCostTest() {
        dir = fs::temp_directory_path() / ("bingo_kdf_cost_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~EncryptedPrefsCostTest() override {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing from
        // a destructor.
        fs::remove_all(dir, ec);
    }
    // Reads the saved file directly, not through the store: the cost settings are plain JSON that
    // can be read without the password, as they must be before a key can be derived.
    nlohmann::json Kdf() const {
        std::string text;
        EXPECT_TRUE(engine::ReadWholeFile(File(), text));
        return nlohmann::json::parse(text).at("kdf");
    }
    fs::path File() const { return dir / "secure_prefs.json"; }
    fs::path dir;
};

TEST_F(EncryptedPrefsCostTest, NewFileRecordsTheLighterCost) {
    EncryptedPrefs store(File(), "pw", "salt");
    store.SetInt("coins", 7);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Kdf().at("mem").get<std::size_t>(), EncryptedPrefs::kNewFileCost.mem);
    EXPECT_EQ(Kdf().at("ops").get<unsigned long long>(), EncryptedPrefs::kNewFileCost.ops);
    EXPECT_LE(EncryptedPrefs::kNewFileCost.mem, 32u * 1024u * 1024u) << "the start-up peak stays small";
    EncryptedPrefs again(File(), "pw", "salt");
    EXPECT_EQ(again.GetInt("coins"), 7);
}

TEST_F(EncryptedPrefsCostTest, FileWithTheEarlierCostOpensAndKeepsIt) {
    const EncryptedPrefs::KdfCost earlier{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    {
        EncryptedPrefs old(File(), "pw", "salt", earlier);
        old.SetString("name", "Ana");
        old.SetInt("coins", 40);
        ASSERT_TRUE(old.Save());
    }
    // No cost is passed here, so the store has to take it from the file. A key derived with the
    // default cost would differ and could not open the stored values.
    EncryptedPrefs store(File(), "pw", "salt");
    EXPECT_FALSE(store.WasDamaged());
    EXPECT_EQ(store.GetString("name"), "Ana");
    EXPECT_EQ(store.GetInt("coins"), 40);
    store.SetInt("coins", 41);
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(Kdf().at("mem").get<std::size_t>(), earlier.mem) << "values stay under the key they were sealed with";
    // A third store, again without a cost, shows that the value written after reopening can be
    // read with the cost the file records.
    EXPECT_EQ(EncryptedPrefs(File(), "pw", "salt").GetInt("coins"), 41);
}

} // namespace
