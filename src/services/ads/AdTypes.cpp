/*
 * Gives ad enum values their enumerator names as string literals, so the returned pointers stay
 * valid for the whole run. AdsManager writes them to its log and puts the network names, in lower
 * case, into its traces. The "?" after each switch answers a value that was cast from outside the
 * enum.
 */
#include "services/ads/AdTypes.h"

namespace Brevant {

const char* AdFormatName(AdFormat format) {
    switch (format) {
    case AdFormat::NONE: return "NONE";
    case AdFormat::BANNER: return "BANNER";
    case AdFormat::INTERSTITIAL: return "INTERSTITIAL";
    case AdFormat::REWARDED: return "REWARDED";
    case AdFormat::REWARDED_INTERSTITIAL: return "REWARDED_INTERSTITIAL";
    case AdFormat::APP_OPEN_AD: return "APP_OPEN_AD";
    case AdFormat::NATIVE_AD: return "NATIVE_AD";
    }
    return "?";
}

const char* AdPhaseName(AdPhase phase) {
    switch (phase) {
    case AdPhase::NO_ADS: return "NO_ADS";
    case AdPhase::HIGH_CPM: return "HIGH_CPM";
    case AdPhase::MEDIUM_CPM: return "MEDIUM_CPM";
    case AdPhase::NORMAL_CPM: return "NORMAL_CPM";
    }
    return "?";
}

const char* AdsNetworkTypeName(AdsNetworkType type) {
    switch (type) {
    case AdsNetworkType::NONE: return "NONE";
    case AdsNetworkType::PRIMARY: return "PRIMARY";
    case AdsNetworkType::FALLBACK: return "FALLBACK";
    case AdsNetworkType::SECONDARY: return "SECONDARY";
    case AdsNetworkType::OFFLINE: return "OFFLINE";
    }
    return "?";
}

} // namespace Brevant
