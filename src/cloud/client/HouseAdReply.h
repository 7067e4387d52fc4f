#pragma once
// The ad server's answer to "/ads/v1/serve", read and checked the same way by the desktop's and
// the page's house-ad clients, before the pictures it names are downloaded.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cloud/client/Endpoint.h"
#include "cloud/client/HouseAds.h"

namespace cloud {

/// An animation longer than this is not a "short" one; a reply naming more is refused.
constexpr std::size_t kHouseAdMaxFrames = 64;
constexpr std::size_t kHouseAdMaxMediaBytes = 8u << 20;
constexpr std::size_t kHouseAdMaxReplyBytes = 64u << 10;

/// The reply's fields, before its pictures are downloaded.
struct ServedAd {
    HouseAd ad;
    std::vector<std::string> framePaths;
    std::string iconPath;
};

/// Checks that the reply is an ad of that unit and format whose pictures all lie on the ad server.
Result<ServedAd> ParseServedAd(const std::string& body, const std::string& unitId, const std::string& format);

/// The ad server's HTTP answer to ServeTarget: the ad, or NotFound (404), InvalidArgument (400,
/// or a reply that is not a valid ad) or Unavailable (any other status).
Result<ServedAd> ReadServeAnswer(int status, const std::string& body, const std::string& unitId,
                                 const std::string& format);

/// The ad server's address, or none (logged) when `url` is not one.
std::optional<Endpoint> HouseAdServer(const std::string& url);

/// The request target that asks for an ad of `unitId` in `format`.
std::string ServeTarget(const std::string& unitId, const std::string& format);

/// The event body reported for a shown ad ("impression", "click" or "reward").
std::string AdEventBody(const HouseAd& ad, const std::string& event);

} // namespace cloud
