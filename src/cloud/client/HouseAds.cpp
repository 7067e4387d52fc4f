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
#include "HttpClient.h"
#include "cloud/protocol/NetStream.h"

namespace cloud {

namespace asio = boost::asio;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMediaPrefix = "/ads/v1/media/";
// An animation longer than this is not a "short" one; a reply naming more is refused.
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kMaxMediaBytes = 8u << 20;
constexpr std::size_t kMaxReplyBytes = 64u << 10;

bool IsWebAddress(const std::string& url) {
    return url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The reply's fields, before its pictures are downloaded.
struct ServedAd {
    HouseAd ad;
    std::vector<std::string> framePaths;
    std::string iconPath;
};

template <typename T>
bool Read(const json& object, const char* key, T& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    try {
        out = it->get<T>();
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

Result<ServedAd> ParseServed(const std::string& body, const std::string& unitId, const std::string& format) {
    auto reply = json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return MakeError("invalid-argument", "the ad server's reply is not a JSON object");
    ServedAd out;
    HouseAd& ad = out.ad;
    double frameMs = 100;
    bool typed = Read(reply, "id", ad.id) && Read(reply, "unit", ad.unitId) && Read(reply, "format", ad.format) &&
                 Read(reply, "frames", out.framePaths) && Read(reply, "frameMs", frameMs) &&
                 Read(reply, "click", ad.clickUrl) && Read(reply, "durationSeconds", ad.durationSeconds) &&
                 Read(reply, "reward", ad.reward) && Read(reply, "title", ad.title) && Read(reply, "body", ad.body) &&
                 Read(reply, "callToAction", ad.callToAction) && Read(reply, "icon", out.iconPath) &&
                 Read(reply, "value", ad.value) && Read(reply, "currency", ad.currency);
    if (!typed)
        return MakeError("invalid-argument", "the ad server's reply has a field of the wrong type");
    if (ad.id.empty() || ad.unitId != unitId || ad.format != format)
        return MakeError("invalid-argument", "the ad server answered with an ad of another unit or format");
    if (out.framePaths.empty() || out.framePaths.size() > kMaxFrames)
        return MakeError("invalid-argument", "the ad has no pictures, or too many");
    if (!(frameMs > 0) || !(ad.durationSeconds >= 0) || !(ad.value >= 0) || ad.reward < 0)
        return MakeError("invalid-argument", "the ad has a negative or missing time, value or reward");
    if (!IsWebAddress(ad.clickUrl))
        return MakeError("invalid-argument", "the ad's click-through address is not http(s)");
    // Pictures come only from the server that served the ad, never from an address it names.
    for (const auto& path : out.framePaths)
        if (path.rfind(kMediaPrefix, 0) != 0)
            return MakeError("invalid-argument", "the ad names a picture outside the ad server");
    if (!out.iconPath.empty() && out.iconPath.rfind(kMediaPrefix, 0) != 0)
        return MakeError("invalid-argument", "the ad names an icon outside the ad server");
    if (format == "native" && (out.iconPath.empty() || ad.title.empty() || ad.callToAction.empty()))
        return MakeError("invalid-argument", "a native ad needs its title, call to action and icon");
    ad.frameSeconds = frameMs / 1000.0;
    return out;
}

} // namespace

struct HouseAds::Impl {
    // What a fetch in flight needs; it outlives the HouseAds when a coroutine is still queued.
    struct Shared {
        HouseAdsOptions options;
        std::optional<Endpoint> endpoint;
        std::atomic<bool> alive{true};
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    asio::io_context io{1};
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

    static asio::awaitable<Result<ImagePtr>> Picture(std::shared_ptr<Shared> s, std::string path,
                                                     Clock::time_point deadline) {
        HttpRequest request;
        request.target = path;
        request.maxBody = kMaxMediaBytes;
        auto response = co_await Send(s, std::move(request), deadline);
        if (!response.Ok())
            co_return response.Err();
        if (response->status != 200)
            co_return MakeError(response->status >= 500 ? "unavailable" : "invalid-argument",
                                "the ad's picture " + path + " answered " + std::to_string(response->status));
        co_return DecodeImage(response->body);
    }

    static asio::awaitable<Result<HouseAd>> Load(std::shared_ptr<Shared> s, std::string unitId, std::string format) {
        const auto deadline = Clock::now() + s->options.timeout;
        HttpRequest request;
        request.target = "/ads/v1/serve?unit=" + PercentEncode(unitId) + "&format=" + PercentEncode(format);
        request.maxBody = kMaxReplyBytes;
        request.headers["Accept"] = "application/json";
        auto response = co_await Send(s, std::move(request), deadline);
        if (!response.Ok())
            co_return response.Err();
        if (response->status == 404)
            co_return MakeError("not-found", "no house ad for unit '" + unitId + "' in format " + format);
        if (response->status == 400)
            co_return MakeError("invalid-argument", "the ad server refused the request: " + response->body);
        if (response->status != 200)
            co_return MakeError("unavailable", "the ad server answered " + std::to_string(response->status));
        auto served = ParseServed(response->body, unitId, format);
        if (!served.Ok())
            co_return served.Err();
        HouseAd ad = std::move(served->ad);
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
        request.maxBody = kMaxReplyBytes;
        auto response = co_await Send(s, std::move(request), Clock::now() + s->options.timeout);
        if (!response.Ok())
            spdlog::debug("house ads: event not recorded: {}", response.Err().message);
        else if (response->status != 200)
            spdlog::debug("house ads: event refused with {}", response->status);
    }
};

HouseAds::HouseAds(HouseAdsOptions options) : m_impl(std::make_unique<Impl>()) {
    assert(options.post && "HouseAdsOptions::post is required");
    auto& s = *m_impl->shared;
    s.options = std::move(options);
    s.endpoint = Endpoint::Parse(s.options.url);
    if (!s.options.url.empty() && !s.endpoint)
        spdlog::error("house ads: cannot use the ad server address '{}'", s.options.url);
    if (s.endpoint && s.endpoint->tls) {
        auto tls = MakeClientTlsContext(s.options.tlsCaFile.string());
        if (tls) {
            s.endpoint->tlsContext = std::move(tls).Value();
        } else {
            spdlog::error("house ads: {}", tls.Err().message);
            s.endpoint.reset();
        }
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

HouseAds::~HouseAds() {
    // Fetches in flight are abandoned: their coroutines are destroyed with the context and no
    // callback runs afterwards, even one already posted to the game's thread.
    m_impl->shared->alive = false;
    m_impl->io.stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

void HouseAds::Fetch(const std::string& unitId, const std::string& format, std::function<void(Result<HouseAd>)> done) {
    auto s = m_impl->shared;
    if (!s->endpoint) {
        Impl::Deliver(s, std::move(done), Result<HouseAd>(MakeError("unavailable", "no usable ad server address")));
        return;
    }
    asio::co_spawn(m_impl->io, Impl::FetchAndDeliver(s, unitId, format, std::move(done)), asio::detached);
}

void HouseAds::Report(const HouseAd& ad, const std::string& event) {
    auto s = m_impl->shared;
    if (!s->endpoint)
        return;
    json body{{"ad", ad.id}, {"unit", ad.unitId}, {"format", ad.format}, {"event", event}};
    asio::co_spawn(m_impl->io, Impl::PostEvent(s, body.dump()), asio::detached);
}

} // namespace cloud
