#pragma once
// The house-ad routes under /ads/v1/: serve an ad of a unit and format, its pictures, and the
// player's impressions, clicks and rewards as events. No account is needed, so any bingo-cloud
// can be a game's fallback ad source.

#include "cloud/protocol/Result.h"
#include "cloud/server/HouseAdStore.h"
#include "cloud/server/SignInLimiter.h"
#include "cloud/server/Store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cloud {

/// One request as the routes need it.
struct HouseAdRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::string ifNoneMatch;
    std::string client; ///< the address requests are counted under
};

struct HouseAdReply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class HouseAdsApi {
public:
    /// `record` stores an event in the server's events store.
    HouseAdsApi(std::unique_ptr<HouseAdStore> store, std::function<Status(const EventRecord&)> record);

    /// Whether `path` is one of these routes.
    static bool Owns(const std::string& path);

    /// Answers one request. Runs on the storage thread only (the store and the rotation are not
    /// shared with any other thread).
    HouseAdReply Handle(const HouseAdRequest& request, std::int64_t nowMicros);

private:
    HouseAdReply Serve(const HouseAdRequest& request);
    HouseAdReply MediaOf(const HouseAdRequest& request);
    HouseAdReply Event(const HouseAdRequest& request, std::int64_t nowMicros);

    std::unique_ptr<HouseAdStore> m_store;
    std::function<Status(const EventRecord&)> m_record;
    SignInLimiter m_limiter;
    // When each creative was last served: the next serve picks the one that waited longest.
    std::map<std::string, std::uint64_t> m_lastServed;
    std::uint64_t m_serves = 0;
};

} // namespace cloud
