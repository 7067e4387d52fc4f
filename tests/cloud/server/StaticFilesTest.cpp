// The browser game's site at /play/: paths that stay inside the root, content types, gzip twins,
// ETags, and the invitation page's browser link.

#include "cloud/server/StaticFiles.h"
#include "ServerFixture.h"
#include "cloud/server/InvitePage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace cloudtest;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

// The stream is a temporary, so it is flushed and closed by the end of the statement and the next
// Serve finds the full data. An existing file is replaced, which the ETag test relies on.
void Write(const fs::path& file, const std::string& data) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

// A site with a page, a script, a precompressed twin, a sub-folder, a hidden file, and beside it
// a secret that symbolic links inside the site point at.
class SiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        base = MakeTempDir();
        site = base / "site";
        Write(site / "index.html", "<html>menu</html>");
        Write(site / "bingo.js", "console.log('js')");
        Write(site / "bingo.js.gz", "GZIPPED-JS");
        // The length is given because the data starts with a zero byte: taken as a C string it
        // would be empty, and the later check for 4 bytes would fail.
        Write(site / "bingo.wasm", std::string("\0asm", 4));
        Write(site / "assets" / "index.html", "assets page");
        Write(site / "assets" / "ball b.png", "png");
        Write(site / ".env", "hidden");
        Write(base / "secret.txt", "secret");
        Write(base / "site-other" / "x.txt", "sibling");
        fs::create_symlink(base / "secret.txt", site / "leak.txt");
        // up leads to the folder that holds the site itself, so up/secret.txt is made of ordinary
        // segments and only following the link shows that it ends outside.
        fs::create_directory_symlink(base, site / "up");
        fs::create_symlink(site / "bingo.wasm", site / "alias.wasm");
    }
    void TearDown() override {
        std::error_code ec;
        // remove_all deletes a symbolic link and not its target, so the link from up back to base
        // causes no loop. The error code keeps a failed clean-up from throwing.
        fs::remove_all(base, ec);
    }
    fs::path base;
    fs::path site;
};

} // namespace

// An empty path stands for the root and is accepted, while nullopt means refused. Empty segments
// are dropped, so a//b/ gives a/b, but an encoded slash is not taken as a separator: a%2Fb gives
// nullopt, not a/b.
TEST(StaticPathTest, OnlyPlainSegmentsBelowTheRootPass) {
    const struct {
        const char* encoded;
        std::optional<std::string> path;
    } cases[] = {
        {"", ""},
        {"index.html", "index.html"},
        {"a//b/./", std::nullopt}, // "." is a dot segment
        {"a//b/", "a/b"},
        {"assets/ball%20b.png", "assets/ball b.png"},
        {"..", std::nullopt},
        {"a/../../etc/passwd", std::nullopt},
        {"%2e%2e/secret.txt", std::nullopt},
        {"%2E%2E%2Fsecret.txt", std::nullopt},
        {"a%2Fb", std::nullopt},
        {"a%2fb", std::nullopt},
        {"a%5Cb", std::nullopt},
        {"a\\b", std::nullopt},
        {"a%00b", std::nullopt},
        {"a%0Ab", std::nullopt},
        {"bad%zzescape", std::nullopt},
        {"truncated%2", std::nullopt},
        {"truncated%", std::nullopt},
        {".env", std::nullopt},
        {"dir/.git/config", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::StaticPath(c.encoded), c.path) << c.encoded;
}

TEST(StaticPathTest, ContentTypesFollowTheExtension) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"bingo.js", "text/javascript; charset=utf-8"},
        {"bingo.wasm", "application/wasm"},
        {"bingo.data", "application/octet-stream"},
        {"ICON.PNG", "image/png"},
        {"style.css", "text/css; charset=utf-8"},
        {"noext", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"x.html.gz", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::StaticContentType(c.name), c.type) << c.name;
}

TEST(StaticPathTest, GzipIsAcceptedUnlessWeightedZero) {
    const struct {
        const char* header;
        bool gzip;
    } cases[] = {
        {"", false},
        {"gzip", true},
        {"deflate, gzip;q=0.5", true},
        {"GZIP", true},
        {"br, deflate", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"x-gzip", true},
        {"gzipped", false},
        {"identity, gzip ;q=1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cloud::AcceptsGzip(c.header), c.gzip) << c.header;
}

TEST_F(SiteFixture, FilesAreServedWithTheirTypeAndFoldersWithTheirIndex) {
    cloud::StaticFiles files(site);
    // The arguments are the encoded path below the site, the Accept-Encoding value and the
    // If-None-Match value; an empty string stands for a header that was not sent.
    auto root = files.Serve("", "", "");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, "<html>menu</html>");
    EXPECT_EQ(root.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(root.cacheControl, "no-cache");

    auto wasm = files.Serve("bingo.wasm", "gzip", "");
    EXPECT_EQ(wasm.status, 200);
    EXPECT_EQ(wasm.contentType, "application/wasm");
    EXPECT_EQ(wasm.contentEncoding, ""); // no twin: the plain file
    EXPECT_EQ(wasm.body.size(), 4u);

    EXPECT_EQ(files.Serve("assets/", "", "").body, "assets page");
    EXPECT_EQ(files.Serve("assets/ball%20b.png", "", "").body, "png");
    EXPECT_EQ(files.Serve("missing.js", "", "").status, 404);
    // A link that stays inside the site is followed.
    EXPECT_EQ(files.Serve("alias.wasm", "", "").status, 200);
}

TEST_F(SiteFixture, TheGzipTwinIsServedOnlyToClientsThatAcceptIt) {
    cloud::StaticFiles files(site);
    auto plain = files.Serve("bingo.js", "deflate", "");
    EXPECT_EQ(plain.body, "console.log('js')");
    EXPECT_EQ(plain.contentEncoding, "");
    auto gz = files.Serve("bingo.js", "gzip, deflate", "");
    EXPECT_EQ(gz.body, "GZIPPED-JS");
    EXPECT_EQ(gz.contentEncoding, "gzip");
    // The type follows the name asked for, not the twin: bingo.js.gz by its own name would be
    // application/octet-stream.
    EXPECT_EQ(gz.contentType, "text/javascript; charset=utf-8");
    // The two bodies are different representations: their tags differ.
    EXPECT_NE(plain.etag, gz.etag);
}

TEST_F(SiteFixture, AMatchingETagGetsANotModifiedWithoutBody) {
    cloud::StaticFiles files(site);
    auto first = files.Serve("bingo.js", "", "");
    // This has to be an ASSERT: front() on an empty string is undefined, so the test must stop
    // here if there is no tag.
    ASSERT_FALSE(first.etag.empty());
    EXPECT_EQ(first.etag.front(), '"');
    auto again = files.Serve("bingo.js", "", first.etag);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(again.etag, first.etag);
    EXPECT_EQ(files.Serve("bingo.js", "", "\"stale\"").status, 200);
    // The new text has 7 bytes and the old one 17, so a tag that includes the size changes even
    // when both writes fall within one clock tick.
    Write(site / "bingo.js", "changed");
    auto changed = files.Serve("bingo.js", "", first.etag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "changed");
}

// The two statuses separate the cases: 400 for a path refused by its spelling, such as .. or .env,
// and 404 for a well-formed path whose link leads out of the site.
TEST_F(SiteFixture, NothingOutsideTheRootIsReachable) {
    cloud::StaticFiles files(site);
    const struct {
        const char* encoded;
        int status;
    } cases[] = {
        {"../secret.txt", 400},
        {"%2e%2e/secret.txt", 400},
        {"..%2Fsecret.txt", 400},
        {"leak.txt", 404},
        {"up/secret.txt", 404},
        {"up/site-other/x.txt", 404},
        {".env", 400},
        {"up", 404},
    };
    for (const auto& c : cases) {
        auto reply = files.Serve(c.encoded, "gzip", "");
        EXPECT_EQ(reply.status, c.status) << c.encoded;
        // Error bodies are searched too, so a reply that merely repeated the requested name
        // secret.txt would also fail.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << c.encoded;
        EXPECT_EQ(reply.body.find("sibling"), std::string::npos) << c.encoded;
    }
    // A twin that is a link out of the root is not served in place of the file.
    fs::remove(site / "bingo.js.gz");
    // The plain file is still there, so a bad twin costs only the compression: the answer is 200
    // with no Content-Encoding, not 404.
    fs::create_symlink(base / "secret.txt", site / "bingo.js.gz");
    auto js = files.Serve("bingo.js", "gzip", "");
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.body, "console.log('js')");
    EXPECT_EQ(js.contentEncoding, "");
}

TEST_F(SiteFixture, AMissingRootServesNothing) {
    cloud::StaticFiles files(base / "nowhere");
    EXPECT_EQ(files.Serve("", "", "").status, 404);
    EXPECT_EQ(files.Serve("index.html", "", "").status, 404);
}

TEST(InvitePageTest, TheBrowserLinkIsOfferedOnlyWhenTheSiteIsServed) {
    auto without = cloud::InvitePage("game=ab12cd", "example.org");
    EXPECT_EQ(without.body.find("/play/"), std::string::npos);
    EXPECT_NE(without.body.find("url=bingo://example.org?game=ab12cd"), std::string::npos);

    auto with = cloud::InvitePage("game=ab12cd", "example.org", true);
    EXPECT_EQ(with.status, 200);
    EXPECT_NE(with.body.find("href=\"/play/?game=ab12cd\""), std::string::npos);
    EXPECT_NE(with.body.find("Play in the browser"), std::string::npos);
    // The installed game's link stays beside it, but the page no longer leaves on its own.
    EXPECT_NE(with.body.find("href=\"bingo://example.org?game=ab12cd\""), std::string::npos);
    EXPECT_EQ(with.body.find("http-equiv=\"refresh\""), std::string::npos);

    // The value ../../x is refused with 400, and the error page must not carry a /play/ link built
    // from it.
    auto bad = cloud::InvitePage("game=../../x", "example.org", true);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body.find("/play/"), std::string::npos);
}

class WebRootHttpTest : public ServerTest {
protected:
    // ServerTest::SetUp calls this just before server.Start, so the files and webRoot must be
    // ready when it returns. The site gets a folder of its own, apart from the data folder dir.
    void Configure(cloud::ServerOptions& o) override {
        site = MakeTempDir();
        Write(site / "index.html", "<html>game</html>");
        Write(site / "bingo.js", "js");
        Write(site / "bingo.js.gz", "gz");
        o.webRoot = site;
    }
    // The base stops the server first, so the site is deleted only after serving has ended. The
    // base removes dir alone and would leave site behind.
    void TearDown() override {
        ServerTest::TearDown();
        std::error_code ec;
        fs::remove_all(site, ec);
    }
    fs::path site;
};

TEST_P(WebRootHttpTest, TheSiteIsServedAtPlayWithCachingHeaders) {
    auto page = Http(port, http::verb::get, "/play/?game=ab12cd");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>game</html>");
    // headers is a plain map: a header the server left out reads as an empty string, so the check
    // fails without throwing.
    EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(page.headers["Cache-Control"], "no-cache");
    EXPECT_EQ(page.headers["Vary"], "Accept-Encoding");
    const std::string etag = page.headers["ETag"];
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(Http(port, http::verb::get, "/play/", "", {{"If-None-Match", etag}}).status, 304);

    auto gz = Http(port, http::verb::get, "/play/bingo.js", "", {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(gz.body, "gz");
    EXPECT_EQ(gz.headers["Content-Encoding"], "gzip");

    // Http does not follow redirects, so the 301 itself can be checked. The final slash matters
    // because a relative bingo.js on a page at /play would resolve to /bingo.js.
    auto bare = Http(port, http::verb::get, "/play?game=ab12cd");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.headers["Location"], "/play/?game=ab12cd");

    EXPECT_EQ(Http(port, http::verb::get, "/play/%2e%2e/%2e%2e/etc/passwd").status, 400);
    EXPECT_EQ(Http(port, http::verb::get, "/play/nothing.wasm").status, 404);

    auto invite = Http(port, http::verb::get, "/invite?game=ab12cd");
    EXPECT_NE(invite.body.find("/play/?game=ab12cd"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, WebRootHttpTest, ::testing::Values("sqlite"), BackendName);

class NoWebRootHttpTest : public ServerTest {};

TEST_P(NoWebRootHttpTest, WithoutAWebRootThereIsNoSiteAndNoBrowserLink) {
    EXPECT_EQ(Http(port, http::verb::get, "/play/").status, 404);
    EXPECT_EQ(Http(port, http::verb::get, "/play/index.html").status, 404);
    // The invitation must still work without a site: 200, just with no browser link.
    auto invite = Http(port, http::verb::get, "/invite?game=ab12cd");
    EXPECT_EQ(invite.status, 200);
    EXPECT_EQ(invite.body.find("/play/"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, NoWebRootHttpTest, ::testing::Values("sqlite"), BackendName);
