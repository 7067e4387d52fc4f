#include "ui/ads/AdViews.h"

#include "engine/Engine.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "ui/ads/AppOpenAdLoading.h"
#include "ui/ads/BannerAdView.h"
#include "ui/ads/ConsentForm.h"
#include "ui/ads/FullScreenAdView.h"

#include <utility>

using Brevant::AdFormat;

namespace AdViews {

namespace {

template <class View>
View* Find(const char* name) {
    engine::Node* layer = Presenter::Layer();
    if (!layer)
        return nullptr;
    for (const auto& child : layer->Children())
        if (child->Name() == name && !child->IsPendingDestroy())
            if (auto* view = child->GetComponent<View>())
                return view;
    return nullptr;
}

void Fail(const Brevant::AdViewEvents& events, const std::string& why) {
    if (events.failedToShow)
        events.failedToShow(why);
}

void ShowNow(engine::Node& layer, AdFormat format, const cloud::HouseAd& ad, Brevant::AdViewEvents events) {
    // A creative with nothing to show would only freeze the game behind an empty screen.
    if (ad.frames.empty() || !ad.frames.front())
        return Fail(events, "the creative has no picture");
    if (Presenter::FullScreen())
        return Fail(events, "another full-screen ad is showing");
    FullScreenAdView::Show(layer, format, ad, std::move(events));
}

} // namespace

engine::Node* Presenter::Layer() {
    engine::Engine* e = engine::Engine::TryGet();
    return e ? &e->Scenes().PersistentScene().Root() : nullptr;
}

FullScreenAdView* Presenter::FullScreen() { return Find<FullScreenAdView>(FullScreenAdView::kNodeName); }
BannerAdView* Presenter::Banner() { return Find<BannerAdView>(BannerAdView::kNodeName); }
ConsentFormView* Presenter::ConsentForm() { return Find<ConsentFormView>(ConsentFormView::kNodeName); }
AppOpenAdLoading* Presenter::Loading() { return Find<AppOpenAdLoading>(AppOpenAdLoading::kNodeName); }

void Presenter::ShowFullScreen(AdFormat format, const cloud::HouseAd& ad, Brevant::AdViewEvents events) {
    if (format != AdFormat::INTERSTITIAL && format != AdFormat::REWARDED && format != AdFormat::REWARDED_INTERSTITIAL &&
        format != AdFormat::APP_OPEN_AD)
        return Fail(events, "not a full-screen format");
    engine::Node* layer = Layer();
    if (!layer)
        return Fail(events, "no screen to draw on");
    if (FullScreen() || (Loading() && Loading()->IsWaiting()))
        return Fail(events, "another full-screen ad is showing");
    if (format != AdFormat::APP_OPEN_AD)
        return ShowNow(*layer, format, ad, std::move(events));
    // The loading screen first, so a player coming back sees it, then the ad over it; it goes
    // once the ad's view is up, or when the show fails.
    auto hide = [] {
        if (AppOpenAdLoading* loading = Loading())
            loading->Hide();
    };
    Brevant::AdViewEvents wrapped = events;
    wrapped.shown = [hide, shown = events.shown] {
        hide();
        if (shown)
            shown();
    };
    wrapped.failedToShow = [hide, failed = events.failedToShow](const std::string& why) {
        hide();
        if (failed)
            failed(why);
    };
    AppOpenAdLoading& loading = Loading() ? *Loading() : AppOpenAdLoading::Build(*layer);
    loading.ShowThen(kAppOpenLeadSeconds, [format, ad, wrapped] {
        if (engine::Node* now = Layer())
            return ShowNow(*now, format, ad, wrapped);
        Fail(wrapped, "no screen to draw on");
    });
}

void Presenter::ShowBanner(const cloud::HouseAd& ad, bool collapsible, Brevant::AdViewEvents events) {
    engine::Node* layer = Layer();
    if (!layer)
        return Fail(events, "no screen to draw on");
    // A new banner replaces the one on screen.
    if (BannerAdView* old = Banner())
        old->Remove();
    // The ad trace says a banner was shown; this says which of the two the player saw.
    engine::Trace::Emit("ad_banner", {{"collapsible", collapsible}});
    BannerAdView::Show(*layer, ad, collapsible, std::move(events));
}

void Presenter::HideBanner() {
    if (BannerAdView* banner = Banner())
        banner->GetNode().SetActive(false);
}

void Presenter::DestroyBanner() {
    if (BannerAdView* banner = Banner())
        banner->Remove();
}

float Presenter::BannerHeight() const { return BannerAdView::kHeight; }

void Presenter::ShowConsentForm(std::function<void(bool)> done) {
    engine::Node* layer = Layer();
    if (!layer) {
        // Nobody can answer: the safe answer is no personalised ads.
        if (done)
            done(false);
        return;
    }
    ConsentFormView::Show(*layer, std::move(done));
}

} // namespace AdViews
