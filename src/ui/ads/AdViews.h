#pragma once
// The game's ad presenter: draws what the ad adapters show (full-screen ads, banners, the
// consent form) in the scene that survives scene loads, on top of the game.

#include "services/ads/AdPresenter.h"

#include <functional>

namespace engine {
class Node;
}

namespace AdViews {

class AppOpenAdLoading;
class BannerAdView;
class ConsentFormView;
class FullScreenAdView;

class Presenter : public Brevant::AdPresenter {
public:
    void ShowFullScreen(Brevant::AdFormat format, const cloud::HouseAd& ad, Brevant::AdViewEvents events) override;
    void ShowBanner(const cloud::HouseAd& ad, bool collapsible, Brevant::AdViewEvents events) override;
    void HideBanner() override;
    void DestroyBanner() override;
    float BannerHeight() const override;
    void ShowConsentForm(std::function<void(bool personalised)> done) override;

    /// How long the loading screen stands before an app-open ad, in real seconds.
    static constexpr double kAppOpenLeadSeconds = 0.8;

    /// What is on screen now (autoplay, tests), or null.
    static FullScreenAdView* FullScreen();
    static BannerAdView* Banner();
    static ConsentFormView* ConsentForm();
    /// The app-open loading screen of the persistent scene, once an app-open ad was asked for.
    static AppOpenAdLoading* Loading();
    /// The persistent scene's root, or null without an engine.
    static engine::Node* Layer();
};

} // namespace AdViews
