#pragma once
// The ad manager the game calls. The house-ads kit arrives with the ads issue; until then no
// ad is ever ready: show requests log one line and report "no ad ready", and reward callbacks
// are never run, so no reward is granted without an ad watched to the end.

#include <cstdint>
#include <functional>

namespace Brevant {

class AdsManager {
public:
    /// The live manager, or the built-in one that has no ads.
    static AdsManager& Instance();

    virtual ~AdsManager() = default;

    virtual void ShowInterstitialAd();
    virtual bool IsRewardedAdLoaded() const;
    /// Shows a rewarded ad; `onRewardEarned` runs only when the reward was earned.
    virtual void ShowRewarded(std::function<void()> onRewardEarned);
    virtual bool IsRewardedInterstitialAdLoaded() const;
    virtual void ShowRewardedInterstitial(std::function<void()> onRewardEarned);
    /// The coming loss of focus is the game's own (store page, picker…).
    virtual void SetAppPausedInternally();

    /// Installs the live manager (not owned); nullptr goes back to the built-in one.
    static void SetInstance(AdsManager* manager);

    /// Requests made so far (diagnostics and tests).
    int32_t interstitialRequests = 0;
    int32_t rewardedRequests = 0;
};

} // namespace Brevant
