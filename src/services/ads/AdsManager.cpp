#include "services/ads/AdsManager.h"

#include "engine/Log.h"
#include "engine/Trace.h"

namespace Brevant {

namespace {
AdsManager* g_live = nullptr;
AdsManager& BuiltIn() {
    static AdsManager manager;
    return manager;
}
} // namespace

AdsManager& AdsManager::Instance() { return g_live ? *g_live : BuiltIn(); }

void AdsManager::SetInstance(AdsManager* manager) { g_live = manager; }

void AdsManager::ShowInterstitialAd() {
    ++interstitialRequests;
    engine::Log().info("[INTERSTITIAL] ShowInterstitialAd: no ad ready");
    engine::Trace::Emit("ad", {{"format", "INTERSTITIAL"}, {"result", "no ad ready"}});
}

bool AdsManager::IsRewardedAdLoaded() const { return false; }

// By value: a real ad network keeps the callback until the ad closes.
void AdsManager::ShowRewarded(std::function<void()>) { // NOLINT(performance-unnecessary-value-param)
    ++rewardedRequests;
    engine::Log().info("[REWARDED] ShowRewarded: no ad ready");
    engine::Trace::Emit("ad", {{"format", "REWARDED"}, {"result", "no ad ready"}});
}

bool AdsManager::IsRewardedInterstitialAdLoaded() const { return false; }

void AdsManager::ShowRewardedInterstitial(std::function<void()>) { // NOLINT(performance-unnecessary-value-param)
    ++rewardedRequests;
    engine::Log().info("[REWARDED_INTERSTITIAL] ShowRewardedInterstitial: no ad ready");
    engine::Trace::Emit("ad", {{"format", "REWARDED_INTERSTITIAL"}, {"result", "no ad ready"}});
}

void AdsManager::SetAppPausedInternally() {}

} // namespace Brevant
