/*
 * Numbers the ad formats and phases so that the ad code can index tables by format and step from
 * phase to phase.
 */
#pragma once
// The ad framework's shared vocabulary.

namespace Brevant {

enum class AdFormat {
    NONE = -1,
    BANNER = 0,
    INTERSTITIAL = 1,
    REWARDED = 2,
    REWARDED_INTERSTITIAL = 3,
    APP_OPEN_AD = 4,
    NATIVE_AD = 5,
};
// NONE is left out: tables of this size run from BANNER, 0, to NATIVE_AD, 5.
constexpr int kAdFormatCount = 6;

// The order matters, as the phase timer moves on by adding one.
enum class AdPhase { NO_ADS = -1, HIGH_CPM = 0, MEDIUM_CPM = 1, NORMAL_CPM = 2 };

enum class AdsNetworkType { NONE, PRIMARY, FALLBACK, SECONDARY, OFFLINE };

enum class BannerType { NONE, NORMAL, COLLAPSIBLE };

const char* AdFormatName(AdFormat format);
const char* AdPhaseName(AdPhase phase);
const char* AdsNetworkTypeName(AdsNetworkType type);

} // namespace Brevant
