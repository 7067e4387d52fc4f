/*
 * Turns the ad framework's enumerations and ad events into text, and remote JSON text into checked
 * settings. RemoteConfigStructure::Parse hands its integer keys to ReadIntFields and reads the one
 * fractional key itself, so a single badly typed value rejects the whole record. RemoveNegatives
 * and GetPhaseTime then work on the parsed values. No state is kept between calls.
 */
#include "services/ads/AdsRecords.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace Brevant {

const char* AdNetworksChoosenName(AdNetworksChoosen choice) {
    switch (choice) {
    case AdNetworksChoosen::NONE: return "NONE";
    case AdNetworksChoosen::PRIMARY_FALLBACK: return "PRIMARY_FALLBACK";
    case AdNetworksChoosen::PRIMARY_SECONDARY: return "PRIMARY_SECONDARY";
    }
    // Reached only by a value cast from outside the enumeration.
    return "?";
}

const char* RegionName(Region region) {
    switch (region) {
    case Region::NONE: return "NONE";
    case Region::RUSSIA: return "RUSSIA";
    case Region::NON_RUSSIA: return "NON_RUSSIA";
    }
    return "?";
}

const char* AdFormatTraceName(AdFormat format) {
    switch (format) {
    case AdFormat::NONE: return "none";
    case AdFormat::BANNER: return "banner";
    case AdFormat::INTERSTITIAL: return "interstitial";
    case AdFormat::REWARDED: return "rewarded";
    case AdFormat::REWARDED_INTERSTITIAL: return "rewarded_interstitial";
    case AdFormat::APP_OPEN_AD: return "app_open";
    case AdFormat::NATIVE_AD: return "native";
    }
    return "?";
}

// Ratio and diagonal must both pass: 720x1280 at 320 dpi has ratio 1.78 but a diagonal of about
// 4.6 in, so it is no tablet. Non-positive sizes are refused first because they are divided by
// below.
bool IsTabletScreen(float width, float height, float dpi) {
    if (width <= 0 || height <= 0 || dpi <= 0)
        return false;
    const float longer = std::max(width, height);
    const float shorter = std::min(width, height);
    const double diagonal = std::hypot(width / dpi, height / dpi);
    return longer / shorter < 2.0f && diagonal > 6.5;
}

std::string AdCallbackInfo::Display() const {
    std::string text = "\t\n";
    text += AdsNetworkTypeName(type);
    text += "\t\nAd Unit ID: " + adUnitId;
    if (error)
        text += "\t\nError: " + *error;
    return text;
}

// Fields are written as they are checked, so a false result can leave earlier ones changed;
// callers should then drop the target. Parsing does not throw: malformed text gives a discarded
// value, which fails the object test.
bool ReadIntFields(const std::string& text, std::initializer_list<std::pair<const char*, int*>> fields) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return false;
    for (const auto& [key, out] : fields) {
        auto it = j.find(key);
        if (it == j.end())
            continue;
        // A present null, a string or 2.0 fails here; only an absent key is skipped.
        if (!it->is_number_integer())
            return false;
        const auto v = it->get<long long>();
        // Checked before narrowing, so 3000000000 is refused instead of wrapping.
        if (v < INT32_MIN || v > INT32_MAX)
            return false;
        *out = static_cast<int>(v);
    }
    return true;
}

std::optional<RemoteConfigStructure> RemoteConfigStructure::Parse(const std::string& text) {
    RemoteConfigStructure r;
    if (!ReadIntFields(text, {{"TimeNoAds", &r.TimeNoAds},
                              {"TimeHighCPM", &r.TimeHighCPM},
                              {"TimeMediumCPM", &r.TimeMediumCPM},
                              {"RAM_Limit_GB", &r.RAM_Limit_GB},
                              {"LowEndTimeNoAds", &r.LowEndTimeNoAds},
                              {"LowEndTimeHighCPM", &r.LowEndTimeHighCPM},
                              {"LowEndTimeMediumCPM", &r.LowEndTimeMediumCPM},
                              {"ActionWithANR", &r.ActionWithANR},
                              {"NativeAdOrder", &r.NativeAdOrder}}))
        return std::nullopt;
    // The text is known to be an object by now, since ReadIntFields accepted it.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (auto it = j.find("TimeBetweenFullScreenAds"); it != j.end()) {
        // Whole and fractional numbers both pass, 30 as well as 30.5.
        if (!it->is_number())
            return std::nullopt;
        r.TimeBetweenFullScreenAds = it->get<float>();
    }
    return r;
}

// NativeAdOrder is left out, as its default is -1.
void RemoteConfigStructure::RemoveNegatives() {
    for (int* v : {&TimeNoAds, &TimeHighCPM, &TimeMediumCPM, &RAM_Limit_GB, &LowEndTimeNoAds, &LowEndTimeHighCPM,
                   &LowEndTimeMediumCPM})
        if (*v < 0)
            *v = 0;
}

// With the defaults the phases end at 100, 200 and 300, or at 200, 400 and 600 on a low-memory
// device. Any other phase gives 0.
int RemoteConfigStructure::GetPhaseTime(AdPhase phase, bool low) const {
    const int n = GetTimeNoAds(low);
    const int h = GetTimeHighCPM(low);
    const int m = GetTimeMediumCPM(low);
    switch (phase) {
    case AdPhase::NO_ADS: return n;
    case AdPhase::HIGH_CPM: return n + h;
    case AdPhase::MEDIUM_CPM: return n + h + m;
    default: return 0;
    }
}

} // namespace Brevant
