/*
 * Loads pictures through a memory cache, a disk cache and the network, in that order. Load answers
 * a memory hit at once; otherwise it queues the callback under the address, and only the first one
 * queued spawns Fetch. Each path through Fetch ends in Finish, which stores a good picture and
 * answers everyone waiting. A generation number per address, raised by Drop, keeps a download
 * begun before the Drop from being stored in memory after it.
 */
#include "ImageLoader.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fstream>
#include <optional>

#include "AtomicFile.h"
#include "Endpoint.h"
#include "HttpClient.h"

namespace cloud {

namespace asio = boost::asio;

namespace {

// Turns an address, whose slashes could not stand in a file name, into 16 hex digits padded with
// zeros: a hash of 255 gives "00000000000000ff". The buffer's 17th byte is for the terminator.
std::string CacheKey(const std::string& url) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a: stable across builds and runs
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// "http(s)://host:port/target" split into its endpoint and target.
bool SplitUrl(const std::string& url, Endpoint& endpoint, std::string& target) {
    auto schemeEnd = url.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "" : url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https")
        return false;
    auto slash = url.find('/', schemeEnd + 3);
    if (slash == std::string::npos)
        return false;
    auto parsed = Endpoint::Parse(url.substr(0, slash));
    if (!parsed)
        return false;
    endpoint = *parsed;
    target = url.substr(slash);
    return true;
}

} // namespace

struct ImageLoader::State : std::enable_shared_from_this<ImageLoader::State> {
    ImageLoaderOptions options;
    // Guards the members below it; `options` is set by the constructor and only read afterwards.
    mutable std::mutex mutex;
    struct Entry {
        ImagePtr image;
        std::list<std::string>::iterator lru;
    };
    // `memory` and `lru` hold the same addresses, and memoryBytes is the sum of their pixel sizes.
    // Whoever changes one must change all three.
    std::map<std::string, Entry> memory;
    std::list<std::string> lru; // front = most recent
    std::size_t memoryBytes = 0;
    // An entry here means a load of that address is under way.
    std::map<std::string, std::vector<std::function<void(Result<ImagePtr>)>>> waiting;
    std::map<std::string, std::uint64_t> generation; // bumped by Drop
    Stats stats;

    std::filesystem::path DataFile(const std::string& url) const { return options.cacheDir / (CacheKey(url) + ".img"); }
    std::filesystem::path TagFile(const std::string& url) const { return options.cacheDir / (CacheKey(url) + ".etag"); }

    // Load calls this with the mutex held, so post must queue the callback: run inline, a callback
    // that calls Load would lock the same mutex again.
    void Deliver(std::function<void(Result<ImagePtr>)> done, Result<ImagePtr> result) {
        options.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }

    // Caller holds the mutex.
    void Remember(const std::string& url, ImagePtr image) {
        // Takes out an older picture of the same address first, so its bytes are not counted
        // twice.
        if (auto it = memory.find(url); it != memory.end()) {
            memoryBytes -= it->second.image->rgba.size();
            lru.erase(it->second.lru);
            memory.erase(it);
        }
        lru.push_front(url);
        // Must come before the next line, which moves the image away.
        memoryBytes += image->rgba.size();
        memory[url] = Entry{std::move(image), lru.begin()};
        // Drops the least recently used until the budget fits, but never the picture just added,
        // even if it alone is too big. With the default 32 MiB, two 2048x2048 pictures of 16 MiB
        // each fit exactly; a third pushes out the oldest.
        while (memoryBytes > options.memoryBudget && lru.size() > 1) {
            auto& victim = memory[lru.back()];
            memoryBytes -= victim.image->rgba.size();
            // The key is read from the list, so the map entry has to go before pop_back.
            memory.erase(lru.back());
            lru.pop_back();
        }
    }

    void Finish(const std::string& url, std::uint64_t gen, Result<ImagePtr> result) {
        std::vector<std::function<void(Result<ImagePtr>)>> callbacks;
        {
            std::lock_guard lock(mutex);
            // If Drop came during the load, the numbers differ (say 1 against 0): the callers
            // still get the picture, but it is not remembered.
            if (result.Ok() && generation[url] == gen)
                Remember(url, result.Value());
            callbacks = std::move(waiting[url]);
            // Removing the entry lets the next Load of this address start a new fetch.
            waiting.erase(url);
        }
        for (auto& cb : callbacks)
            Deliver(std::move(cb), result);
    }

    asio::awaitable<void> Fetch(std::string url, std::uint64_t gen) {
        auto self = shared_from_this();
        const bool useDisk = !options.cacheDir.empty();
        std::optional<std::string> cached;
        std::string etag;
        bool fresh = false;
        if (useDisk) {
            cached = ReadWholeFile(DataFile(url));
            if (cached) {
                etag = ReadWholeFile(TagFile(url)).value_or("");
                std::error_code ec;
                auto written = std::filesystem::last_write_time(DataFile(url), ec);
                // With the default of 24 hours, a file written 23 hours ago is used as it is. An
                // older one, or one whose time cannot be read, stays in `cached` for revalidation.
                fresh = !ec && std::filesystem::file_time_type::clock::now() - written < options.diskMaxAge;
            }
        }
        if (cached && fresh) {
            auto decoded = DecodeImage(*cached);
            if (decoded.Ok()) {
                {
                    std::lock_guard lock(mutex);
                    ++stats.diskHits;
                }
                Finish(url, gen, std::move(decoded));
                co_return;
            }
            cached.reset(); // a damaged entry is downloaded again
        }

        Endpoint endpoint;
        HttpRequest request;
        if (!SplitUrl(url, endpoint, request.target)) {
            Finish(url, gen, MakeError("invalid-argument", "not an http address: " + url));
            co_return;
        }
        if (endpoint.tls)
            endpoint.tlsContext = options.tls;
        // The tag is sent only while the old bytes are at hand, because a 304 brings no body.
        if (cached && !etag.empty())
            request.headers["If-None-Match"] = etag;
        {
            std::lock_guard lock(mutex);
            // Counts attempts, so a 304 or a failed request is included.
            ++stats.downloads;
        }
        auto response = co_await SendHttp(endpoint, request);
        if (!response.Ok()) {
            // Offline: a stale picture is better than none.
            if (cached) {
                auto decoded = DecodeImage(*cached);
                if (decoded.Ok()) {
                    Finish(url, gen, std::move(decoded));
                    co_return;
                }
            }
            Finish(url, gen, Result<ImagePtr>(response.Err()));
            co_return;
        }
        const auto& res = response.Value();
        if (res.status == 304 && cached) {
            std::error_code ec;
            // Restarts the file's age, so it counts as fresh again for diskMaxAge. If this fails,
            // the next load merely asks the server once more.
            std::filesystem::last_write_time(DataFile(url), std::filesystem::file_time_type::clock::now(), ec);
            Finish(url, gen, DecodeImage(*cached));
            co_return;
        }
        if (res.status != 200) {
            Finish(url, gen,
                   MakeError(res.status == 404 ? "not-found" : "unavailable",
                             "download answered " + std::to_string(res.status)));
            co_return;
        }
        auto decoded = DecodeImage(res.body);
        // Only bytes that decoded are written, so an unusable answer does not replace the file on
        // disk.
        if (decoded.Ok() && useDisk) {
            bool current;
            {
                std::lock_guard lock(mutex);
                current = generation[url] == gen;
            }
            if (current) {
                // The picture goes first. Stopped between the two writes, a new picture with the
                // old tag costs at most another download; a new tag beside the old picture would
                // let a 304 confirm the wrong one.
                WriteFileAtomically(DataFile(url), res.body, FileMode::Normal);
                WriteFileAtomically(TagFile(url), res.Header("etag"), FileMode::Normal);
            }
        }
        Finish(url, gen, std::move(decoded));
    }
};

ImageLoader::ImageLoader(ImageLoaderOptions options) : m_state(std::make_shared<State>()) {
    m_state->options = std::move(options);
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::Load(const std::string& url, std::function<void(Result<ImagePtr>)> done) {
    std::uint64_t gen;
    {
        std::lock_guard lock(m_state->mutex);
        if (auto it = m_state->memory.find(url); it != m_state->memory.end()) {
            ++m_state->stats.memoryHits;
            // splice moves the node without invalidating iterators, so the one stored in the entry
            // stays good.
            m_state->lru.splice(m_state->lru.begin(), m_state->lru, it->second.lru);
            m_state->Deliver(std::move(done), it->second.image);
            return;
        }
        auto& waiters = m_state->waiting[url];
        waiters.push_back(std::move(done));
        if (waiters.size() > 1)
            return; // one download serves every waiter
        // Read under the same lock that queued the callback, so any later Drop is noticed.
        gen = m_state->generation[url];
    }
    asio::co_spawn(m_state->options.executor, m_state->Fetch(url, gen), asio::detached);
}

void ImageLoader::Drop(const std::string& url) {
    std::lock_guard lock(m_state->mutex);
    // Raised even when nothing is cached, since a download may be in flight.
    ++m_state->generation[url];
    if (auto it = m_state->memory.find(url); it != m_state->memory.end()) {
        m_state->memoryBytes -= it->second.image->rgba.size();
        m_state->lru.erase(it->second.lru);
        m_state->memory.erase(it);
    }
    if (!m_state->options.cacheDir.empty()) {
        // Errors are ignored: the files may not exist.
        std::error_code ec;
        std::filesystem::remove(m_state->DataFile(url), ec);
        std::filesystem::remove(m_state->TagFile(url), ec);
    }
}

ImageLoader::Stats ImageLoader::GetStats() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stats;
}

} // namespace cloud
