#pragma once
// What the house-ad adapters need from the game's views: drawing an ad and telling what the
// player did with it. The views layer installs the real presenter; a phone build would put a
// network kit's own views behind the same calls.
#include <functional>
#include <string>

#include "cloud/client/HouseAds.h"
#include "services/ads/AdTypes.h"

namespace Brevant {

/// What a shown ad reports back, on the main thread. Each callback runs at most once per show;
/// `closed` (or `failedToShow`) is always the last one.
struct AdViewEvents {
    std::function<void()> shown;        ///< on screen: counts as the impression
    std::function<void()> clicked;      ///< the player opened the ad's address
    std::function<void()> rewardEarned; ///< rewarded formats only: the countdown ran out
    std::function<void()> closed;       ///< the view is gone
    std::function<void(const std::string&)> failedToShow;
};

class AdPresenter {
public:
    virtual ~AdPresenter() = default;

    /// Draws a full-screen ad (interstitial, rewarded, rewarded interstitial, app-open) over
    /// everything else. Rewarded formats run a countdown of ad.durationSeconds; the reward is
    /// earned only when it runs out, and the close button appears then. A rewarded view closed
    /// early earns nothing.
    virtual void ShowFullScreen(AdFormat format, const cloud::HouseAd& ad, AdViewEvents events) = 0;

    /// A banner at the bottom of the screen; `collapsible` draws it enlarged with a collapse
    /// button until the player collapses it or the banner is replaced.
    virtual void ShowBanner(const cloud::HouseAd& ad, bool collapsible, AdViewEvents events) = 0;
    virtual void HideBanner() = 0;
    virtual void DestroyBanner() = 0;
    /// The collapsed banner's height in design pixels (the table keeps its cards above it).
    virtual float BannerHeight() const = 0;

    /// Draws the consent form; `done(true)` when the player agreed to personalised ads,
    /// `done(false)` when they chose non-personalised ones. The form cannot be dismissed
    /// without a choice.
    virtual void ShowConsentForm(std::function<void(bool personalised)> done) = 0;

    /// The installed presenter, or null when none is (then no ad can be shown).
    static AdPresenter* Get();
    /// Installs the presenter (not owned); nullptr removes it.
    static void Set(AdPresenter* presenter);
};

} // namespace Brevant
