/*
 * Checks the choice of data folder, the joining of asset paths and the size rules for texture
 * pixels. The data folder and the asset root are process-wide settings, so the tests that change
 * them put them back at the end.
 */
#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/Texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace engine;

namespace {

TEST(DataDirTest, DefaultFollowsXdgAndIsCreatedOnDemand) {
    auto base = std::filesystem::temp_directory_path() / ("bingo-xdg-" + std::to_string(::getpid()));
    // Copied into a string because setenv may invalidate the pointer from getenv. Empty stands for
    // unset and is restored by removing the variable.
    std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    // An empty path drops any override, so the folder comes from XDG_DATA_HOME plus "bingo75". A
    // folder set explicitly is used as given, with no name appended.
    SetDataDir({});
    auto dir = DataDir();
    EXPECT_EQ(dir, base / "bingo75");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    SetDataDir(base / "custom");
    EXPECT_EQ(DataDir(), base / "custom");
    EXPECT_TRUE(std::filesystem::is_directory(base / "custom"));
    SetDataDir({});
    if (old.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    std::filesystem::remove_all(base);
}

TEST(AssetsTest, PathsAreRelativeToTheRoot) {
    Assets::SetRoot("/tmp/some-assets");
    EXPECT_EQ(Assets::Path("sounds/click.wav"), std::filesystem::path("/tmp/some-assets/sounds/click.wav"));
    EXPECT_FALSE(Assets::Exists("sounds/click.wav"));
    Assets::SetRoot({});
}

// A pixel takes four bytes, so 2 x 2 needs 16 and 15 are refused, as is a 0 x 0 texture even
// though its empty buffer matches. A refused SetPixels leaves the version alone; an accepted one
// changes it, even at a new size. Each texture made here has its own id.
TEST(TextureTest, PixelCountMustMatchTheSize) {
    EXPECT_EQ(MakeTexture(2, 2, std::vector<std::uint8_t>(15)), nullptr);
    EXPECT_EQ(MakeTexture(0, 0, {}), nullptr);
    TextureRef t = MakeTexture(2, 1, std::vector<std::uint8_t>(8, 255));
    ASSERT_NE(t, nullptr);
    auto v = t->version;
    EXPECT_FALSE(t->SetPixels(3, 3, std::vector<std::uint8_t>(8)));
    EXPECT_EQ(t->version, v);
    EXPECT_TRUE(t->SetPixels(1, 1, std::vector<std::uint8_t>(4)));
    EXPECT_NE(t->version, v);
    EXPECT_NE(MakeTexture(1, 1, std::vector<std::uint8_t>(4))->id, t->id);
}

} // namespace
