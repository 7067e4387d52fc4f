// The public face of the server: what it stores and serves as photos, what its headers give
// away, how long it waits for a request, and how often one address may sign in.

#include "ServerFixture.h"

#include "cloud/protocol/Path.h"
#include "cloud/server/SignInLimiter.h"
#include "cloud/server/Store.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>

using namespace cloudtest;
using boost::beast::http::verb;
using nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Just the eight-byte PNG signature and filler, not an image that could be decoded. The JPEG
// sample below is built the same way with a different filler, so the bodies can be told apart.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\1');
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(64, '\2');

// The slash catches the usual "Name/1.2" form of a product with its version. The search is
// case-sensitive, and "bingo-cloud" passes it.
bool NamesNoLibrary(const std::string& header) {
    for (const char* leak : {"Beast", "Boost", "boost", "/"})
        if (header.find(leak) != std::string::npos)
            return false;
    return true;
}

// Opens a raw TCP connection, sends `text`, and reports how long until the server closed it
// (nullopt when it stays open for `patience`).
std::optional<std::chrono::milliseconds> ClosedAfter(unsigned short port, const std::string& text,
                                                     std::chrono::milliseconds patience) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // With empty text nothing at all is sent, which is how the silent client is played.
    if (!text.empty())
        asio::write(socket, asio::buffer(text));
    // The clock starts after connecting and sending, so the result can be slightly shorter than
    // the time the server itself measured.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Worked out afresh on each round, so bytes arriving from the server do not extend the
        // total wait.
        auto left =
            patience - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{socket.native_handle(), POLLIN, 0};
        // Zero is a timeout and a negative result can be an interrupted call. Both go back to the
        // top, where the remaining time decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[512];
        beast::error_code ec;
        // poll has reported the socket ready, so this read does not wait. Data is thrown away and
        // the loop goes on; end of file or a reset arrives as an error and counts as closed.
        socket.read_some(asio::buffer(buf), ec);
        if (ec)
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
}

} // namespace

class PhotoTest : public ServerTest {};

TEST_P(PhotoTest, OnlyJpegAndPngAreStoredAndServedAsWhatTheyAre) {
    auto a = SignIn(port);
    std::string name = cloud::PhotoObjectName(a.uid);
    std::string target = "/v0/b/bingo/o/" + cloud::EncodeObjectName(name);
    // Sends the bytes with the owner's token and a declared type of the caller's choosing, so that
    // content and declaration can disagree.
    auto upload = [&](const std::string& bytes, const std::string& type) {
        return Http(port, verb::post, target, bytes, {{"Authorization", "Bearer " + a.token}, {"Content-Type", type}});
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string declared;
        int status;
        std::string served; // the type served afterwards
    };
    // The order of the rows matters. They all write to one object, and the three refused rows
    // expect to find the JPEG left there by the second.
    const std::vector<Case> cases = {
        {"png said to be jpeg", kPng, "image/jpeg", 200, "image/png"},
        {"jpeg said to be a page", kJpeg, "text/html", 200, "image/jpeg"},
        {"a page said to be jpeg", "<html><script>alert(1)</script></html>", "image/jpeg", 400, "image/jpeg"},
        {"nothing", "", "image/png", 400, "image/jpeg"},
        {"a png signature cut short", kPng.substr(0, 5), "image/png", 400, "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto up = upload(c.bytes, c.declared);
        EXPECT_EQ(up.status, c.status) << up.body;
        if (c.status == 200) {
            auto info = cloud::ObjectInfoFromJson(up.Json());
            ASSERT_TRUE(info.Ok());
            EXPECT_EQ(info->contentType, c.served);
        } else {
            EXPECT_EQ(up.Json()["error"]["code"], "invalid-argument");
        }
        // Runs after refused uploads as well, and without an Authorization header, so it checks
        // what any visitor would get at that moment.
        auto down = Http(port, verb::get, cloud::ObjectDownloadTarget(name));
        ASSERT_EQ(down.status, 200);
        EXPECT_EQ(down.headers["Content-Type"], c.served);
        EXPECT_EQ(down.headers["X-Content-Type-Options"], "nosniff");
        // A refused upload leaves the previous photo as it was.
        EXPECT_EQ(down.body, c.status == 200 ? c.bytes : kJpeg);
    }
}

TEST_P(PhotoTest, AnObjectStoredBeforeTheCheckIsNeverServedAsAPage) {
    auto a = SignIn(port);
    // A second store is opened on the database of the running server. Writing through it bypasses
    // the upload check, which is the only way here to get a text/html object in place.
    auto store = cloud::OpenStore(cloud::ResolveDbUrl(options));
    ASSERT_TRUE(store.Ok());
    std::string name = cloud::PhotoObjectName(a.uid);
    ASSERT_TRUE((*store)->PutObject({name, "text/html", "<html>hi</html>", "0", a.uid, 1}).Ok());
    auto down = Http(port, verb::get, cloud::ObjectDownloadTarget(name));
    ASSERT_EQ(down.status, 200);
    EXPECT_EQ(down.body, "<html>hi</html>"); // nothing stored is lost
    EXPECT_EQ(down.headers["Content-Type"], "application/octet-stream");
    EXPECT_EQ(down.headers["X-Content-Type-Options"], "nosniff");
    // The metadata answer must report the same replacement type as the download, not the stored
    // text/html.
    auto meta = Http(port, verb::get, "/v0/b/bingo/o/" + cloud::EncodeObjectName(name));
    EXPECT_EQ(meta.Json()["contentType"], "application/octet-stream");
}

// Runs each photo test once per database, since the stored bytes and types pass through both
// backends.
INSTANTIATE_TEST_SUITE_P(Backends, PhotoTest, ::testing::Values("sqlite", "postgresql"), BackendName);

class HeadersTest : public ServerTest {
    // Short enough to keep the timeout tests quick, and far below the five seconds that
    // ClosedAfter is given to see the close.
    void Configure(cloud::ServerOptions& o) override { o.headerTimeout = std::chrono::milliseconds(300); }
};

TEST_P(HeadersTest, ServerHeadersNameNoLibraryOrVersion) {
    auto a = SignIn(port);
    // Three different paths to an answer: a known route, an unknown one, and a body one byte over
    // 1 MiB. The statuses may differ; only the Server header is compared.
    std::vector<HttpResult> answers = {
        Http(port, verb::get, "/healthz"),
        Http(port, verb::get, "/nowhere"),
        Http(port, verb::post, "/v0/b/bingo/o/" + cloud::EncodeObjectName(cloud::PhotoObjectName(a.uid)),
             std::string((1u << 20) + 1, 'x'), {{"Authorization", "Bearer " + a.token}}),
    };
    for (const auto& r : answers) {
        SCOPED_TRACE(r.status);
        EXPECT_NE(r.status, 0);
        auto server = r.headers.find("Server");
        // A missing header is compared as an empty string, so it fails the check instead of
        // dereferencing the end iterator.
        EXPECT_EQ(server == r.headers.end() ? "" : server->second, "bingo-cloud");
    }
    // The WebSocket upgrade answer too.
    asio::io_context io;
    // The handshake is done by hand because the test needs the upgrade response itself, with its
    // headers.
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    beast::websocket::response_type res;
    ws.handshake(res, "127.0.0.1", cloud::kWebSocketTarget);
    EXPECT_TRUE(NamesNoLibrary(std::string(res[beast::http::field::server]))) << res[beast::http::field::server];
    EXPECT_EQ(res[beast::http::field::server], "bingo-cloud");
}

TEST_P(HeadersTest, ConnectionsThatDoNotSendTheirHeadersInTimeAreClosed) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"silent", ""},
        {"half a request line", "GET /heal"},
        {"headers without their end", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        auto closed = ClosedAfter(port, text, std::chrono::seconds(5));
        ASSERT_TRUE(closed.has_value());
        // The limit is 300 ms, but ClosedAfter starts counting a little late, so 200 leaves room
        // for that while still ruling out a server that closes at once.
        EXPECT_GE(closed->count(), 200);
    }
    // A whole request in time is answered, and a kept-alive connection gets the same time for
    // its next request.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{5, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    asio::write(socket, asio::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> res;
    // Reads exactly one response and leaves the connection open, so the one-byte read further down
    // waits on an idle connection.
    beast::http::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 200u);
    char byte;
    beast::error_code ec;
    socket.read_some(asio::buffer(&byte, 1), ec); // blocks until the server gives up on the idle connection
    // End of file means an orderly close; a reset connection would give a different error.
    EXPECT_EQ(ec, asio::error::eof);
}

INSTANTIATE_TEST_SUITE_P(Backends, HeadersTest, ::testing::Values("sqlite"), BackendName);

class SignInRateTest : public ServerTest {
    void Configure(cloud::ServerOptions& o) override {
        o.signInBurst = 3;
        o.signInsPerMinute = 1;
        o.trustedProxy = "127.0.0.1";
    }
};

TEST_P(SignInRateTest, EachAddressGetsItsBurstThenTooManyRequests) {
    // An empty argument leaves the header out altogether, so the request counts against the
    // connecting address.
    auto signIn = [&](const std::string& forwardedFor) {
        return Http(port, verb::post, "/v0/auth/anonymous", "",
                    forwardedFor.empty() ? std::map<std::string, std::string>{}
                                         : std::map<std::string, std::string>{{"X-Forwarded-For", forwardedFor}});
    };
    auto first = signIn("198.51.100.7");
    ASSERT_EQ(first.status, 200);
    auto secret = first.Json()["refreshSecret"].get<std::string>();
    EXPECT_EQ(signIn("198.51.100.7").status, 200);
    // A refresh counts too: it is a guess at a secret.
    EXPECT_EQ(Http(port, verb::post, "/v0/auth/refresh", json{{"refreshSecret", secret}}.dump(),
                   {{"X-Forwarded-For", "198.51.100.7"}})
                  .status,
              200);
    // Two sign-ins and one refresh have used up the burst of three, so this fourth request from
    // the address is refused.
    auto refused = signIn("198.51.100.7");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.Json()["error"]["code"], "resource-exhausted");
    // The proxy appends the address it saw: a client cannot pick its own bucket with a prefix.
    EXPECT_EQ(signIn("203.0.113.1, 198.51.100.7").status, 429);
    // A different address still has its full burst, so the refusals above did not come from a
    // limit shared by everyone.
    EXPECT_EQ(signIn("198.51.100.8").status, 200);
    // The proxy's own requests are one more address.
    EXPECT_EQ(signIn("").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, SignInRateTest, ::testing::Values("sqlite"), BackendName);

TEST(SignInLimiter, RefillsAtItsRateAndStaysBounded) {
    using namespace std::chrono_literals;
    cloud::SignInLimiter limiter(60, 2, 3); // one a second, bursts of two, three addresses
    // Time is passed in by hand, so the test moves it forward without sleeping and the results do
    // not depend on the machine's speed.
    auto t = cloud::SignInLimiter::Clock::time_point{} + 1h;
    EXPECT_TRUE(limiter.Allow("a", t));
    EXPECT_TRUE(limiter.Allow("a", t));
    EXPECT_FALSE(limiter.Allow("a", t));
    // At one a second, 900 ms restores only 0.9 of a sign-in, which is not enough. At 1100 ms
    // there is 1.1, so the next call passes and leaves about 0.1.
    EXPECT_FALSE(limiter.Allow("a", t + 900ms));
    EXPECT_TRUE(limiter.Allow("a", t + 1100ms));
    // Three addresses mid-burst fill the table: a fourth waits until one has refilled.
    EXPECT_TRUE(limiter.Allow("b", t + 1100ms));
    EXPECT_TRUE(limiter.Allow("c", t + 1100ms));
    EXPECT_FALSE(limiter.Allow("d", t + 1100ms));
    // Almost nine seconds later the earlier addresses are back at their full burst of two.
    // Forgetting one of them loses nothing, which makes room for "d" without exceeding three.
    EXPECT_TRUE(limiter.Allow("d", t + 10s));
    EXPECT_LE(limiter.Tracked(), 3u);
    // Switched off.
    cloud::SignInLimiter off(0, 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(off.Allow("a", t));
}

// The arguments are the connected peer, the forwarded header and the trusted proxy. The header
// counts only when the peer is that proxy; with no proxy configured, or another peer, the peer's
// own address is used.
TEST(SignInLimiter, ForwardedForCountsOnlyFromTheTrustedProxy) {
    EXPECT_EQ(cloud::ClientAddress("10.0.0.2", "1.2.3.4", ""), "10.0.0.2");
    EXPECT_EQ(cloud::ClientAddress("10.0.0.2", "1.2.3.4", "10.0.0.9"), "10.0.0.2");
    EXPECT_EQ(cloud::ClientAddress("10.0.0.9", "1.2.3.4", "10.0.0.9"), "1.2.3.4");
    // The last entry wins and its spaces are trimmed, so an address the client put in front has no
    // effect.
    EXPECT_EQ(cloud::ClientAddress("10.0.0.9", "6.6.6.6,  1.2.3.4 ", "10.0.0.9"), "1.2.3.4");
    EXPECT_EQ(cloud::ClientAddress("10.0.0.9", "", "10.0.0.9"), "10.0.0.9");
    // A last entry that is blank after trimming is treated like a missing header, and the peer's
    // address is used.
    EXPECT_EQ(cloud::ClientAddress("10.0.0.9", " , ", "10.0.0.9"), "10.0.0.9");
}

class NestingTest : public ServerTest {};

TEST_P(NestingTest, MapsNestAsDeepAsTheBoundThroughStorageAndBack) {
    auto p = Player();
    // Wraps the number 1 in the given number of maps: nested(2) is {"k": {"k": 1}}, and nested(0)
    // is the bare number.
    auto nested = [](int maps) {
        cloud::Value v(1);
        for (int i = 0; i < maps; ++i)
            v = cloud::Value(cloud::Map{{"k", v}});
        return v;
    };
    const std::string path = "ranking/" + p->Uid();
    // The deepest value accepted has one map fewer than kMaxValueDepth. It is written and read
    // back to show that storage and the reply can carry that depth too, not just the check on
    // input.
    auto deepest = p->Set(path, cloud::Map{{"idUsuario", p->Uid()}, {"f", nested(cloud::kMaxValueDepth - 1)}}, false);
    ASSERT_FALSE(deepest.error) << deepest.error->message;
    auto read = p->Get(path);
    ASSERT_FALSE(read.error);
    auto doc = cloud::ReplyDocument(read);
    ASSERT_TRUE(doc.Ok()) << doc.Err().message;
    EXPECT_EQ(doc->fields.at("f"), nested(cloud::kMaxValueDepth - 1));

    // Exactly one map more than the accepted value, so the two writes together pin the bound from
    // both sides.
    auto beyond = p->Set(path, cloud::Map{{"idUsuario", p->Uid()}, {"f", nested(cloud::kMaxValueDepth)}}, false);
    ASSERT_TRUE(beyond.error);
    EXPECT_EQ(beyond.error->code, "resource-exhausted");
}

INSTANTIATE_TEST_SUITE_P(Backends, NestingTest, ::testing::Values("sqlite", "postgresql"), BackendName);
