#pragma once
// The house-ad network: asks a bingo-cloud for an ad of one unit and format over HTTP (no
// account needed, so a second server can serve as the fallback source) and reports what the
// player did with it. Every result goes through the options' post.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/client/ImageLoader.h"
#include "cloud/protocol/Result.h"

namespace cloud {

/// One creative as the game draws it: pictures already decoded.
struct HouseAd {
    std::string id;     ///< the creative's id on its server
    std::string unitId; ///< the ad unit it was asked for
    std::string format; ///< "banner", "interstitial", "rewarded", "rewarded_interstitial", "app_open", "native"
    std::vector<ImagePtr> frames; ///< one picture, or the frames of a short animation
    double frameSeconds = 0.1;    ///< how long each frame of an animation shows
    std::string clickUrl;         ///< where a tap on the ad goes; may be empty
    double durationSeconds = 0;   ///< full-screen formats: how long the ad runs
    std::int64_t reward = 0;      ///< rewarded formats: the reward the creative names (the game pays its own)
    // Native ads
    std::string title;
    std::string body;
    std::string callToAction;
    ImagePtr icon;
    // What an impression is worth: the unit's configured value, reported to attribution as revenue.
    double value = 0;
    std::string currency = "USD";
};

struct HouseAdsOptions {
    /// The server: "http://host:port", "https://host[:port]" (also "ws://…"/"wss://…" of the game's cloud).
    std::string url;
    /// Runs a callback on the game's main thread. Required.
    Poster post;
    /// TLS: extra PEM certificate authorities (tests, a private CA).
    std::filesystem::path tlsCaFile;
    /// A fetch that takes longer fails as Unavailable.
    std::chrono::milliseconds timeout{30000};
};

class HouseAds {
public:
    explicit HouseAds(HouseAdsOptions options);
    ~HouseAds();
    HouseAds(const HouseAds&) = delete;
    HouseAds& operator=(const HouseAds&) = delete;

    /// An ad of `unitId` in `format`, with its pictures. NotFound when the server holds none;
    /// Unavailable when it cannot be reached or does not answer in time; InvalidArgument for a
    /// reply that is not a valid ad.
    void Fetch(const std::string& unitId, const std::string& format, std::function<void(Result<HouseAd>)> done);

    /// Records "impression", "click" or "reward" for a shown ad; failures are only logged by
    /// the server side's absence of the event (fire and forget).
    void Report(const HouseAd& ad, const std::string& event);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace cloud
