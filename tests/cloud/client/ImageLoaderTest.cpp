// Pictures from the file store: memory hit, disk cache across a restart, dropping one entry.
#include <gtest/gtest.h>

#include "LiveServer.h"
#include "TestSupport.h"
#include "cloud/client/Client.h"
#include "cloud/protocol/Path.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;

// Loads pictures through a Client from a live server and reads the loader's statistics to tell
// where each one came from: a download, memory or disk. A test signs in first, because the user id
// names the photo object, then uploads under that name and loads the matching download address.
// Clients made in one test share m_dir, so destroying one and making another stands for restarting
// the game with its disk cache intact.
std::string Png(int w, int h, std::uint8_t shade) {
    return test::EncodePng(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, shade));
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { m_server.Start(); }

    std::unique_ptr<Client> MakeClient() {
        ClientOptions o;
        o.url = m_server.Url();
        o.dataDir = m_dir.Path();
        o.post = m_queue.Post();
        o.backoffInitial = 50ms;
        return std::make_unique<Client>(std::move(o));
    }

    std::string SignIn(Client& c) {
        std::optional<Result<std::string>> r;
        c.SignInAnonymously([&](Result<std::string> v) { r = std::move(v); });
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.has_value(); }));
        // Failure gives an empty id, since a function with a return value cannot use ASSERT.
        return r && r->Ok() ? r->Value() : std::string();
    }

    void Upload(Client& c, const std::string& uid, std::string bytes) {
        std::optional<Result<ObjectInfo>> r;
        c.Upload(PhotoObjectName(uid), std::move(bytes), "image/jpeg", [&](Result<ObjectInfo> v) { r = std::move(v); });
        ASSERT_TRUE(m_queue.PumpUntil([&] { return r.has_value(); }));
        ASSERT_TRUE(r->Ok()) << r->Err().message;
        // An MD5 digest is 16 bytes, written as 32 hex digits.
        EXPECT_EQ((*r)->md5Hex.size(), 32u);
    }

    Result<ImagePtr> Load(Client& c, const std::string& url) {
        std::optional<Result<ImagePtr>> r;
        c.Images().Load(url, [&](Result<ImagePtr> v) { r = std::move(v); });
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.has_value(); }));
        return r ? *r : Result<ImagePtr>(MakeError("timeout", url));
    }

    test::TempDir m_serverDir;
    test::LiveServer m_server{m_serverDir.Path()};
    test::TempDir m_dir;
    test::MainQueue m_queue;
};

TEST_F(ImageLoaderTest, SecondLoadIsAMemoryHit) {
    auto c = MakeClient();
    const std::string uid = SignIn(*c);
    Upload(*c, uid, Png(8, 6, 200));
    const std::string url = c->DownloadUrl(PhotoObjectName(uid));
    // The slash in the object name is escaped as %2F, which keeps the whole name in one segment of
    // the address.
    EXPECT_NE(url.find("usuarios_fotos%2F" + uid + ".jpg?alt=media"), std::string::npos);
    auto first = Load(*c, url);
    ASSERT_TRUE(first.Ok()) << first.Err().message;
    EXPECT_EQ((*first)->width, 8);
    EXPECT_EQ((*first)->height, 6);
    auto second = Load(*c, url);
    ASSERT_TRUE(second.Ok());
    // Comparing pointers shows that both loads share one decoded picture, not two equal ones.
    EXPECT_EQ(second->get(), first->get());
    EXPECT_EQ(c->Images().GetStats().downloads, 1);
    EXPECT_EQ(c->Images().GetStats().memoryHits, 1);
}

TEST_F(ImageLoaderTest, DiskCacheServesAfterARestartEvenWithTheServerGone) {
    std::string url;
    {
        auto c = MakeClient();
        const std::string uid = SignIn(*c);
        Upload(*c, uid, Png(5, 5, 10));
        url = c->DownloadUrl(PhotoObjectName(uid));
        // Fills the disk cache. The client goes at the end of this block and takes its memory
        // cache along.
        ASSERT_TRUE(Load(*c, url).Ok());
    }
    // With the server stopped, only the file on disk can supply the picture.
    m_server.Stop();
    auto c = MakeClient();
    auto image = Load(*c, url);
    ASSERT_TRUE(image.Ok()) << image.Err().message;
    EXPECT_EQ((*image)->width, 5);
    EXPECT_EQ(c->Images().GetStats().diskHits, 1);
    EXPECT_EQ(c->Images().GetStats().downloads, 0);
}

TEST_F(ImageLoaderTest, DroppingOneEntryDownloadsTheNewPictureAndKeepsTheOthers) {
    auto c = MakeClient();
    const std::string uid = SignIn(*c);
    Upload(*c, uid, Png(4, 4, 1));
    const std::string url = c->DownloadUrl(PhotoObjectName(uid));
    // Nothing is ever uploaded under this name, so loading it at the end has to fail.
    const std::string other = c->DownloadUrl(PhotoObjectName("nobody"));
    ASSERT_TRUE(Load(*c, url).Ok());
    // The new picture replaces the old one under the same address, so the address gives the loader
    // no hint of the change. The widths, 4 and 16, tell the two apart.
    Upload(*c, uid, Png(16, 2, 2));
    EXPECT_EQ((*Load(*c, url))->width, 4) << "cached until dropped";
    c->Images().Drop(url);
    auto fresh = Load(*c, url);
    ASSERT_TRUE(fresh.Ok());
    EXPECT_EQ((*fresh)->width, 16);
    // One download before the drop and one after it. The load in between came from the cache and
    // added none.
    EXPECT_EQ(c->Images().GetStats().downloads, 2);

    auto missing = Load(*c, other);
    ASSERT_FALSE(missing.Ok()) << "a player without a photo keeps the default picture";
    EXPECT_EQ(missing.Err().code, "not-found");
}

} // namespace
} // namespace cloud
