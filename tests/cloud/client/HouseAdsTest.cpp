// The house-ad client against a live bingo-cloud: a fetched ad with its pictures decoded, the
// errors a game must tell apart, the time-out, and destroying the client mid-fetch.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "LiveServer.h"
#include "TestSupport.h"
#include "cloud/client/HouseAds.h"
#include "cloud/server/HouseAdStore.h"
#include "cloud/server/ServerOptions.h"
#include "cloud/server/Store.h"

namespace cloud {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// A w×h picture of one colour.
std::string Png(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Four bytes a pixel, red, green, blue and an opaque alpha, so a 32×48 picture takes 32 * 48 *
    // 4 = 6144 bytes.
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    return test::EncodePng(w, h, pixels);
}

// Accepts connections and never answers, as a server that hangs would.
class SilentServer {
public:
    // Port 0 lets the system choose a free port. The first accept is queued before the thread
    // starts, because run() returns at once when it has no work.
    SilentServer() : m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        Accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    // An accept is always pending, so run() would not end by itself. The join comes before the
    // members go, since the thread uses them.
    ~SilentServer() {
        m_io.stop();
        m_thread.join();
    }
    unsigned short Port() const { return m_acceptor.local_endpoint().port(); }
    int Accepted() const { return m_accepted; }

private:
    // Each accepted connection queues the next accept, and an error ends the chain.
    void Accept() {
        m_acceptor.async_accept([this](boost::system::error_code ec, asio::ip::tcp::socket socket) {
            if (ec)
                return;
            ++m_accepted;
            // Dropping the socket would close the connection, and the client would see an end
            // instead of silence.
            m_held.push_back(std::move(socket));
            Accept();
        });
    }

    // Declared first so that it is destroyed last: the acceptor and the held sockets belong to it.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<asio::ip::tcp::socket> m_held;
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> m_accepted = 0;
    std::thread m_thread;
};

// Runs a live server and opens the ad store on the same data folder, so a test adds ads straight
// to the database and then fetches them over the network as a game would. Client callbacks arrive
// through m_queue, which Fetch pumps to turn an asynchronous answer into a return value.
class HouseAdsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.Start();
        ServerOptions options;
        options.dataDir = m_serverDir.Path();
        // The options name the server's own data folder, so the address resolved here leads to the
        // database the server reads.
        m_dbUrl = ResolveDbUrl(options);
        auto store = OpenHouseAdStore(m_dbUrl);
        ASSERT_TRUE(store.Ok()) << store.Err().message;
        m_ads = std::move(store).Value();
    }

    // The 30 s default is long enough that only the test passing its own short value runs into the
    // time-out.
    std::unique_ptr<HouseAds> MakeClient(std::string url, std::chrono::milliseconds timeout = 30s) {
        HouseAdsOptions o;
        o.url = std::move(url);
        o.post = m_queue.Post();
        o.timeout = timeout;
        return std::make_unique<HouseAds>(std::move(o));
    }
    std::string HttpUrl() const { return "http://127.0.0.1:" + std::to_string(m_server.Port()); }

    Result<HouseAd> Fetch(HouseAds& ads, const std::string& unit, const std::string& format) {
        std::optional<Result<HouseAd>> r;
        ads.Fetch(unit, format, [&](Result<HouseAd> v) { r = std::move(v); });
        EXPECT_TRUE(m_queue.PumpUntil([&] { return r.has_value(); }));
        // After a failed wait the caller still gets an error to look at, instead of an empty
        // optional being read.
        return r ? *r : Result<HouseAd>(MakeError("test", "no answer"));
    }

    // Uses EXPECT because a fatal ASSERT can only stand in a function returning void. A failed
    // insert gives an empty id.
    std::string Add(NewHouseAd ad) {
        auto id = m_ads->Add(std::move(ad), 1);
        EXPECT_TRUE(id.Ok()) << id.Err().message;
        return id.Ok() ? *id : std::string();
    }

    // The folder comes before the server, whose initialiser reads its path, and so also outlives
    // it. The store, declared last, closes first.
    test::TempDir m_serverDir;
    test::LiveServer m_server{m_serverDir.Path()};
    test::MainQueue m_queue;
    std::string m_dbUrl;
    std::unique_ptr<HouseAdStore> m_ads;
};

TEST_F(HouseAdsClientTest, FetchedAnimationComesWithEveryFrameDecoded) {
    NewHouseAd ad;
    ad.record.format = "interstitial";
    ad.record.unit = "house-interstitial-high";
    ad.record.durationMs = 6000;
    ad.record.frameMs = 250;
    ad.record.click = "https://example.invalid/play";
    ad.record.valueMicros = 3000;
    ad.record.currency = "EUR";
    // One pure colour per frame makes a swapped or repeated frame visible in the pixel check
    // below.
    ad.frames = {Png(32, 48, 255, 0, 0), Png(32, 48, 0, 255, 0), Png(32, 48, 0, 0, 255)};
    const std::string id = Add(ad);

    // The game's own cloud address (ws://) names the same server.
    auto client = MakeClient(m_server.Url());
    // Fetch blocks here until the answer and its pictures are in, so the result can be inspected
    // straight away.
    auto got = Fetch(*client, "house-interstitial-high", "interstitial");
    ASSERT_TRUE(got.Ok()) << got.Err().message;
    EXPECT_EQ(got->id, id);
    EXPECT_EQ(got->unitId, "house-interstitial-high");
    EXPECT_EQ(got->format, "interstitial");
    // Fatal, because the loop indexes three frames.
    ASSERT_EQ(got->frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(got->frames[i]);
        EXPECT_EQ(got->frames[i]->width, 32);
        EXPECT_EQ(got->frames[i]->height, 48);
        // Frame i is pure red, green, blue in turn: the order survives.
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(got->frames[i]->rgba[c], c == i ? 255 : 0) << "frame " << i << " channel " << c;
    }
    // Stored milliseconds come back as seconds: 250 becomes 0.25 and 6000 becomes 6.0.
    EXPECT_DOUBLE_EQ(got->frameSeconds, 0.25);
    EXPECT_DOUBLE_EQ(got->durationSeconds, 6.0);
    EXPECT_EQ(got->clickUrl, "https://example.invalid/play");
    // Micros are millionths of the currency unit: 3000 / 1,000,000 = 0.003.
    EXPECT_DOUBLE_EQ(got->value, 0.003);
    EXPECT_EQ(got->currency, "EUR");
    // The ad was stored without an icon, and that arrives as a null picture, not as an error.
    EXPECT_FALSE(got->icon);
}

TEST_F(HouseAdsClientTest, NativeAdBringsItsTextsAndIcon) {
    NewHouseAd ad;
    ad.record.format = "native";
    ad.record.unit = "house-native";
    ad.record.title = "Bingo nights";
    ad.record.body = "Play with friends";
    ad.record.callToAction = "Join";
    ad.frames = {Png(60, 30, 10, 20, 30)};
    // The icon differs from the frame in both size and colour, so mixing the two up would fail the
    // checks on either.
    ad.icon = Png(16, 16, 200, 100, 50);
    Add(ad);
    auto client = MakeClient(HttpUrl());
    auto got = Fetch(*client, "house-native", "native");
    ASSERT_TRUE(got.Ok()) << got.Err().message;
    EXPECT_EQ(got->title, "Bingo nights");
    EXPECT_EQ(got->body, "Play with friends");
    EXPECT_EQ(got->callToAction, "Join");
    ASSERT_TRUE(got->icon);
    EXPECT_EQ(got->icon->width, 16);
    EXPECT_EQ(got->icon->rgba[0], 200);
    ASSERT_EQ(got->frames.size(), 1u);
    EXPECT_EQ(got->frames[0]->width, 60);
}

TEST_F(HouseAdsClientTest, NoAdIsNotFoundAndBadRequestsAreInvalid) {
    auto client = MakeClient(HttpUrl());
    // The unit name is well formed but this test stores no ad, so the server has nothing to offer.
    auto none = Fetch(*client, "house-banner-high", "banner");
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.Err().code, "not-found");
    // The space makes the unit name itself invalid, which a game must not mistake for a unit that
    // has no ad just now.
    auto bad = Fetch(*client, "house banner", "banner");
    ASSERT_FALSE(bad.Ok());
    EXPECT_EQ(bad.Err().code, "invalid-argument");
}

TEST_F(HouseAdsClientTest, ADeadPortOrABadAddressIsUnavailable) {
    // Nobody listens on the first address, the second has an unsupported scheme and the third is
    // empty. All three report through the callback with one code, so a game handles them alike.
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(test::FreePort()), std::string("ftp://127.0.0.1:1"), std::string()}) {
        auto client = MakeClient(url);
        auto got = Fetch(*client, "house-banner-high", "banner");
        ASSERT_FALSE(got.Ok()) << url;
        EXPECT_EQ(got.Err().code, "unavailable") << url;
    }
}

TEST_F(HouseAdsClientTest, AServerThatNeverAnswersTimesOut) {
    SilentServer silent;
    auto client = MakeClient("http://127.0.0.1:" + std::to_string(silent.Port()), 300ms);
    auto started = std::chrono::steady_clock::now();
    auto got = Fetch(*client, "house-banner-high", "banner");
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ(got.Err().code, "unavailable");
    // A refused connection has the same code, so only the message shows that the time limit ended
    // this fetch.
    EXPECT_NE(got.Err().message.find("in time"), std::string::npos) << got.Err().message;
    // An earlier answer would mean the fetch failed for another reason than waiting.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // The client connected once and did not try again after the time-out.
    EXPECT_EQ(silent.Accepted(), 1);
}

// Waits a bounded time for `pred`, which another thread makes true.
bool Eventually(const std::function<bool()>& pred) {
    // At most 1500 * 10 ms = 15 s. It sleeps without pumping any queue, so callbacks stay
    // undelivered while a test waits. The last call to pred also catches a change during the final
    // sleep.
    for (int i = 0; i < 1500 && !pred(); ++i)
        std::this_thread::sleep_for(10ms);
    return pred();
}

TEST_F(HouseAdsClientTest, DestroyedMidFetchNeverCallsBack) {
    SilentServer silent;
    // Declared outside the block so that it outlives the client whose callback refers to it.
    bool called = false;
    {
        auto client = MakeClient("http://127.0.0.1:" + std::to_string(silent.Port()));
        client->Fetch("house-banner-high", "banner", [&](Result<HouseAd>) { called = true; });
        // Once the connection is accepted the request is truly under way, and the server will
        // never finish it, so the client is destroyed in the middle of a fetch.
        ASSERT_TRUE(Eventually([&] { return silent.Accepted() == 1; }));
    }
    // Gives a late callback the chance to show itself, since a queue left unpumped would hide it.
    m_queue.PumpFor(100ms);
    EXPECT_FALSE(called);
}

TEST_F(HouseAdsClientTest, AnAnswerStillQueuedWhenTheClientGoesIsDropped) {
    NewHouseAd ad;
    ad.record.format = "banner";
    ad.record.unit = "house-banner-normal";
    ad.frames = {Png(4, 4, 1, 2, 3)};
    Add(ad);
    // The game's thread is busy: what the client posts waits here.
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    HouseAdsOptions o;
    o.url = HttpUrl();
    // Runs on whichever thread the client posts from, hence the lock. Storing the function instead
    // of running it holds the answer back.
    o.post = [&](std::function<void()> fn) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(fn));
    };
    auto client = std::make_unique<HouseAds>(std::move(o));
    bool called = false;
    client->Fetch("house-banner-normal", "banner", [&](Result<HouseAd>) { called = true; });
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(mutex);
        return !posted.empty();
    }));
    // The answer is already posted when the client goes. Running it afterwards must notice that
    // and leave the callback alone.
    client.reset();
    for (auto& fn : posted)
        fn();
    EXPECT_FALSE(called);
}

TEST_F(HouseAdsClientTest, ReportRecordsTheEvent) {
    NewHouseAd ad;
    ad.record.format = "rewarded";
    ad.record.unit = "house-rewarded";
    ad.record.durationMs = 10000;
    ad.record.reward = 2;
    ad.record.valueMicros = 20000;
    ad.frames = {Png(8, 8, 9, 9, 9)};
    Add(ad);
    auto client = MakeClient(HttpUrl());
    auto got = Fetch(*client, "house-rewarded", "rewarded");
    ASSERT_TRUE(got.Ok()) << got.Err().message;
    // Report takes no callback, so the test learns of its success by looking in the server's
    // database.
    client->Report(*got, "impression");
    client->Report(*got, "reward");

    auto store = OpenStore(m_dbUrl);
    ASSERT_TRUE(store.Ok());
    // A failed query counts as 0, so the wait below simply asks again.
    auto countOf = [&](const std::string& name) {
        auto list = (*store)->ListEvents(name, std::nullopt, 100);
        return list.Ok() ? list->size() : 0u;
    };
    // Exactly one of each is wanted: an event recorded twice does not satisfy the condition.
    ASSERT_TRUE(m_queue.PumpUntil([&] { return countOf("ad_impression") == 1 && countOf("ad_reward") == 1; }));
    auto impressions = (*store)->ListEvents("ad_impression", std::nullopt, 100);
    ASSERT_TRUE(impressions.Ok());
    // The event carries the ad's value in currency units: 20000 micros are 0.02.
    EXPECT_NE(impressions->front().paramsJson.find("0.02"), std::string::npos) << impressions->front().paramsJson;
}

} // namespace
} // namespace cloud
