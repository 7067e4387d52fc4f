#pragma once
// The ad framework's records and enumerations beyond the shared vocabulary: remote settings,
// location, what an adapter passes with an ad event, and native-ad contents.

#include "cloud/client/ImageLoader.h"
#include "services/ads/AdTypes.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Brevant {

enum class AdNetworksChoosen { NONE = -1, PRIMARY_FALLBACK = 0, PRIMARY_SECONDARY = 1 };
enum class ActionsWithANR { NONE = 0, CHANGE_TO_FALLBACK = 1, NOADS = 2 };
enum class Region { NONE = -1, RUSSIA = 0, NON_RUSSIA = 1 };

/// What an adapter reports about one ad.
enum class AdEvent { Loaded, LoadFailed, Shown, FailedToShow, Impression, Clicked, Closed, EarnedReward };

/// The device as the ad framework sees it.
struct DeviceInfo {
    double totalMemoryMB = 0; ///< 0: read from the system at start-up
    std::string model = "desktop";
    float screenWidth = 720;
    float screenHeight = 1280;
    float dpi = 320;
};
/// A tablet-shaped screen: longer/shorter side below 2 and a diagonal over 6.5 in.
bool IsTabletScreen(float width, float height, float dpi);

const char* AdNetworksChoosenName(AdNetworksChoosen choice);
const char* RegionName(Region region);
/// The format's name in the trace and on the house-ad server: "banner", "interstitial",
/// "rewarded", "rewarded_interstitial", "app_open", "native".
const char* AdFormatTraceName(AdFormat format);

/// Reads the integer fields of a JSON object's text into `fields` (absent keys untouched). False
/// when the text is not an object or a present field is not a 32-bit integer.
bool ReadIntFields(const std::string& text, std::initializer_list<std::pair<const char*, int*>> fields);

struct LocationInfo {
    std::optional<std::string> _countryCode;
    Region _region = Region::NONE;
};

/// What an adapter passes with every ad event.
struct AdCallbackInfo {
    AdsNetworkType type = AdsNetworkType::NONE;
    std::string adUnitId;
    std::optional<std::string> error;
    /// A load failed because the ad source could not be reached (not part of the text form).
    bool sourceUnavailable = false;

    std::string Display() const;
};

/// The remote ad settings, read from the JSON object under "AdSettings".
struct RemoteConfigStructure {
    int TimeNoAds = 100;
    int TimeHighCPM = 100;
    int TimeMediumCPM = 100;
    int RAM_Limit_GB = 2;
    int LowEndTimeNoAds = 200;
    int LowEndTimeHighCPM = 200;
    int LowEndTimeMediumCPM = 200;
    float TimeBetweenFullScreenAds = 30.0f;
    int ActionWithANR = 0;
    int NativeAdOrder = -1;

    /// The record of a JSON object's text (absent keys keep their defaults); none when the text
    /// is not a JSON object or a key has the wrong type.
    static std::optional<RemoteConfigStructure> Parse(const std::string& text);

    void RemoveNegatives();
    int GetTimeNoAds(bool isLowMemoryDevice) const { return isLowMemoryDevice ? LowEndTimeNoAds : TimeNoAds; }
    int GetTimeHighCPM(bool isLowMemoryDevice) const { return isLowMemoryDevice ? LowEndTimeHighCPM : TimeHighCPM; }
    int GetTimeMediumCPM(bool isLowMemoryDevice) const {
        return isLowMemoryDevice ? LowEndTimeMediumCPM : TimeMediumCPM;
    }
    /// Cumulative play time at which `phase` ends.
    int GetPhaseTime(AdPhase phase, bool isLowMemoryDevice) const;
};

/// The content of one loaded native ad.
struct NativeAdResources {
    std::string m_advertiserText;
    std::string m_bodyText;
    std::string m_callToActionText;
    std::string m_headlineText;
    std::string m_priceText;
    std::string m_storeText;
    double m_starRating = 0;
    cloud::ImagePtr m_adChoiceLogoTexture;
    cloud::ImagePtr m_iconTexture;
    std::vector<cloud::ImagePtr> m_imageTextureList;
    /// Where a tap on the ad goes (house ads).
    std::string m_clickUrl;

    void Destroy() {}
};

/// The views that show a native ad, registered with the network for clicks and impressions.
/// The game's native view reports them through the manager; the adapter only records the
/// registration (house ads count the impression when the view draws them).
struct NativeAdDisplayObjects {
    std::string ownerName;
};

} // namespace Brevant
