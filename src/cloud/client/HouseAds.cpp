/*
 * Runs house-ad requests on a private thread with its own io_context and hands the results back
 * through the options' post. Fetch spawns FetchAndDeliver, which awaits Load (the serve request,
 * then the pictures one after another, all against one deadline) and passes the outcome to
 * Deliver. Report spawns PostEvent, which gives nothing back to the caller. The coroutines hold
 * the Shared block instead of the Impl, and its alive flag tells them and the posted callbacks
 * that the HouseAds is gone.
 */
#include "HouseAds.h"

#include <utility> // awaitable.hpp of Boost 1.74 uses std::exchange without it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cassert>
#include <optional>
#include <thread>

#include "Endpoint.h"
#include "HouseAdReply.h"
#include "HttpClient.h"
#include "cloud/protocol/NetStream.h"

namespace cloud {

namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct HouseAds::Impl {
    // What a fetch in flight needs; it outlives the HouseAds when a coroutine is still queued.
    struct Shared {
        // Options and endpoint are written only by the constructor, before the thread starts, so
        // the coroutines read them without a lock.
        HouseAdsOptions options;
        std::optional<Endpoint> endpoint;
        // Atomic because the destructor clears it while the network thread may be reading it.
        std::atomic<bool> alive{true};
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    asio::io_context io{1};
    // Keeps run() from returning while no request is queued; without it the thread would end
    // before the first Fetch.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;

    // Runs `done` on the game's thread unless the HouseAds is gone by then.
    template <typename T>
    static void Deliver(const std::shared_ptr<Shared>& s, std::function<void(Result<T>)> done, Result<T> result) {
        if (!s->alive)
            return;
        s->options.post([s, done = std::move(done), result = std::move(result)]() mutable {
            if (s->alive)
                done(std::move(result));
        });
    }

    // Requires an endpoint, which Fetch and Report check before they spawn anything. The time left
    // is rounded up to whole milliseconds: 0.4 ms becomes 1 and goes out as a 2 ms timeout, while
    // a deadline already passed gives 0 or less and fails without connecting.
    static asio::awaitable<Result<HttpResponse>> Send(std::shared_ptr<Shared> s, HttpRequest request,
                                                      Clock::time_point deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0))
            co_return MakeError("unavailable", "the ad server did not answer in time");
        // Rounded up, so a time-out of the stream always falls after the deadline.
        request.timeout = left + std::chrono::milliseconds(1);
        auto response = co_await SendHttp(*s->endpoint, std::move(request));
        // A time-out shows as a cancelled operation; say what it was.
        if (!response.Ok() && Clock::now() >= deadline)
            co_return MakeError("unavailable", "the ad server did not answer in time");
        co_return response;
    }

    // The path is requested from the same endpoint that served the ad. A 503 is reported as
    // unavailable, but a 404 as invalid-argument, because then the ad itself names a picture its
    // server does not have.
    static asio::awaitable<Result<ImagePtr>> Picture(std::shared_ptr<Shared> s, std::string path,
                                                     Clock::time_point deadline) {
        HttpRequest request;
        request.target = path;
        request.maxBody = kHouseAdMaxMediaBytes;
        auto response = co_await Send(s, std::move(request), deadline);
        if (!response.Ok())
            co_return response.Err();
        if (response->status != 200)
            co_return MakeError(response->status >= 500 ? "unavailable" : "invalid-argument",
                                "the ad's picture " + path + " answered " + std::to_string(response->status));
        co_return DecodeImage(response->body);
    }

    // All or nothing: one picture that fails to load or decode fails the whole ad. The deadline is
    // fixed once at the start, so with a 30 s timeout and a serve answer after 4 s, all the
    // pictures together have 26 s left.
    static asio::awaitable<Result<HouseAd>> Load(std::shared_ptr<Shared> s, std::string unitId, std::string format) {
        const auto deadline = Clock::now() + s->options.timeout;
        HttpRequest request;
        request.target = ServeTarget(unitId, format);
        request.maxBody = kHouseAdMaxReplyBytes;
        request.headers["Accept"] = "application/json";
        auto response = co_await Send(s, std::move(request), deadline);
        if (!response.Ok())
            co_return response.Err();
        auto served = ReadServeAnswer(response->status, response->body, unitId, format);
        if (!served.Ok())
            co_return served.Err();
        // Moves only the ad out of `served`; its picture paths stay valid for the loops below.
        HouseAd ad = std::move(served->ad);
        // Awaiting one picture at a time keeps the frames in the order the server listed them.
        for (const auto& path : served->framePaths) {
            auto frame = co_await Picture(s, path, deadline);
            if (!frame.Ok())
                co_return frame.Err();
            ad.frames.push_back(std::move(frame).Value());
        }
        if (!served->iconPath.empty()) {
            auto icon = co_await Picture(s, served->iconPath, deadline);
            if (!icon.Ok())
                co_return icon.Err();
            ad.icon = std::move(icon).Value();
        }
        co_return ad;
    }

    // Takes its arguments by value: the coroutine runs on the network thread after Fetch has
    // returned, when references to the caller's strings could dangle.
    static asio::awaitable<void> FetchAndDeliver(std::shared_ptr<Shared> s, std::string unitId, std::string format,
                                                 std::function<void(Result<HouseAd>)> done) {
        auto result = co_await Load(s, std::move(unitId), std::move(format));
        Deliver(s, std::move(done), std::move(result));
    }

    static asio::awaitable<void> PostEvent(std::shared_ptr<Shared> s, std::string body) {
        HttpRequest request;
        request.method = "POST";
        request.target = "/ads/v1/event";
        request.body = std::move(body);
        request.headers["Content-Type"] = "application/json";
        request.maxBody = kHouseAdMaxReplyBytes;
        auto response = co_await Send(s, std::move(request), Clock::now() + s->options.timeout);
        if (!response.Ok())
            spdlog::debug("house ads: event not recorded: {}", response.Err().message);
        else if (response->status != 200)
            spdlog::debug("house ads: event refused with {}", response->status);
    }
};

HouseAds::HouseAds(HouseAdsOptions options) : m_impl(std::make_unique<Impl>()) {
    // Must come before the move below, which empties `options`.
    assert(options.post && "HouseAdsOptions::post is required");
    auto& s = *m_impl->shared;
    s.options = std::move(options);
    s.endpoint = HouseAdServer(s.options.url);
    if (s.endpoint && s.endpoint->tls) {
        auto tls = MakeClientTlsContext(s.options.tlsCaFile.string());
        if (tls) {
            s.endpoint->tlsContext = std::move(tls).Value();
        } else {
            spdlog::error("house ads: {}", tls.Err().message);
            // Without an endpoint each later Fetch answers unavailable and Report does nothing, so
            // a failed TLS setup never leads to a request.
            s.endpoint.reset();
        }
    }
    // Started last, once the options and endpoint are complete.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

HouseAds::~HouseAds() {
    // Fetches in flight are abandoned: their coroutines are destroyed with the context and no
    // callback runs afterwards, even one already posted to the game's thread.
    m_impl->shared->alive = false;
    // The work guard would keep run() going forever, so the context has to be stopped before the
    // join.
    m_impl->io.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void HouseAds::Fetch(const std::string& unitId, const std::string& format, std::function<void(Result<HouseAd>)> done) {
    auto s = m_impl->shared;
    if (!s->endpoint) {
        // Goes through post as well, so the caller gets this failure the same way as a network
        // one.
        Impl::Deliver(s, std::move(done), Result<HouseAd>(MakeError("unavailable", "no usable ad server address")));
        return;
    }
    asio::co_spawn(m_impl->io, Impl::FetchAndDeliver(s, unitId, format, std::move(done)), asio::detached);
}

void HouseAds::Report(const HouseAd& ad, const std::string& event) {
    auto s = m_impl->shared;
    if (!s->endpoint)
        return;
    // The body is built here, before the coroutine starts, so `ad` need not outlive the call.
    asio::co_spawn(m_impl->io, Impl::PostEvent(s, AdEventBody(ad, event)), asio::detached);
}

} // namespace cloud
