// The ad views on the headless engine: full-screen ads (countdown, reward, close button, time
// freeze, scene changes), banners, the consent form, the privacy notice and its options button,
// the diagnostics overlays and autoplay's answers to them.

#include "AdPictures.h"

#include "app/Autoplay.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "platform/OpenUrl.h"
#include "support/EntornoJuego.h"
#include "ui/ads/AdViews.h"
#include "ui/ads/AdsDebugger.h"
#include "ui/ads/AppOpenAdLoading.h"
#include "ui/ads/BannerAdView.h"
#include "ui/ads/ConsentForm.h"
#include "ui/ads/FPSCounter.h"
#include "ui/ads/FullScreenAdView.h"
#include "ui/ads/ModifyConsentButton.h"
#include "ui/ads/NativeAdDisplay.h"
#include "ui/ads/PrivacyNotice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using AdViews::FullScreenAdView;
using Brevant::AdFormat;

/// What a shown ad reported, in order.
struct Recorder {
    // Callbacks append in the order they fire, so one comparison of the list checks both which
    // steps came and their order, and a callback fired twice shows up as an extra entry.
    std::vector<std::string> events;
    // The callbacks capture this recorder's address, so it has to stay in place and outlive the ad
    // they are handed to. Emptying it with rec = {} is fine: that assigns into the same object.
    Brevant::AdViewEvents Events() {
        Brevant::AdViewEvents e;
        e.shown = [this] { events.push_back("shown"); };
        e.clicked = [this] { events.push_back("clicked"); };
        e.rewardEarned = [this] { events.push_back("reward"); };
        e.closed = [this] { events.push_back("closed"); };
        e.failedToShow = [this](const std::string&) { events.push_back("failed"); };
        return e;
    }
    int Count(const std::string& what) const {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }
};

class AdViewsTest : public pruebas::EntornoJuego {
protected:
    // eng is used right after AbrirEntorno(), so the environment has to be open first, and "A"
    // must be registered before it is loaded. "B" serves the test that changes scene under an ad.
    void SetUp() override {
        CrearRaiz("bingo_adviews_");
        AbrirEntorno();
        eng->Scenes().Register("A", [](engine::Scene& s) { s.Root().AddChild("SceneA"); });
        eng->Scenes().Register("B", [](engine::Scene& s) { s.Root().AddChild("SceneB"); });
        ASSERT_TRUE(eng->Scenes().LoadScene("A"));
        // Links land in opened instead of a browser. The opener is process-wide and captures the
        // fixture, so TearDown has to put an empty one back.
        platform::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    // The URL opener, the country source and the consent manager would outlive the test together
    // with what their lambdas capture. They are emptied while the environment still stands; it is
    // released last.
    void TearDown() override {
        platform::SetUrlOpener({});
        AdViews::SetCountrySource({});
        AdViews::ModifyConsentButton::SetManager({});
        engine::Trace::Close();
        LiberarEntorno();
    }

    // Hands over a three-frame creative and returns the full-screen view that stands afterwards,
    // null if none came up. For an app-open ad it passes the lead time plus 0.05 s, so the ad has
    // been up for a moment only and later waits can be counted from the return.
    FullScreenAdView* Show(AdFormat format, double seconds) {
        presenter.ShowFullScreen(format, adtest::Ad("full", seconds, 3), rec.Events());
        Frame();
        // An app-open ad comes up after its loading screen.
        if (format == AdFormat::APP_OPEN_AD)
            Correr(AdViews::Presenter::kAppOpenLeadSeconds + 0.05);
        return AdViews::Presenter::FullScreen();
    }
    // An ad must be up, since FullScreen() is dereferenced without a check. A missing button
    // counts as not up.
    static bool CloseButtonUp() {
        engine::Node* n = AdViews::Presenter::FullScreen()->GetNode().FindChild("Cerrar");
        return n && n->IsActiveSelf();
    }

    AdViews::Presenter presenter;
    Recorder rec;
    std::vector<std::string> opened;
};

TEST_F(AdViewsTest, RewardedPaysOnlyWhenTheCountdownRunsOutThenCloses) {
    // A scale of 0.5 lets the last check tell a restored scale from one simply set to 1.
    engine::Time::SetTimeScale(0.5f);
    FullScreenAdView* ad = Show(AdFormat::REWARDED, 5);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(engine::Time::timeScale(), 0.0f) << "game time runs under a full-screen ad";
    // 4.8 s of a 5 s countdown leave 0.2 s, with neither reward nor closing yet; the tolerance
    // covers the frames run while showing. The next 0.4 s bring the total to 5.2 s, past the end.
    Correr(4.8);
    EXPECT_EQ(rec.Count("reward"), 0);
    EXPECT_FALSE(ad->CanClose());
    EXPECT_NEAR(ad->SecondsLeft(), 0.2, 0.05);
    Correr(0.4);
    EXPECT_EQ(rec.Count("reward"), 1);
    EXPECT_TRUE(ad->CanClose());
    ad->ClickClose();
    Frame();
    EXPECT_EQ(AdViews::Presenter::FullScreen(), nullptr);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "reward", "closed"}));
    EXPECT_EQ(engine::Time::timeScale(), 0.5f) << "the scale from before the ad comes back";
}

TEST_F(AdViewsTest, RewardedClosedEarlyAsksFirstAndNeverPays) {
    FullScreenAdView* ad = Show(AdFormat::REWARDED, 5);
    // Two of the five seconds pass before the close click. The question holds the countdown, so
    // the 10 s below, longer than the 3 s left, earn nothing; after KeepWatching() one more second
    // makes three of five, still short.
    Correr(2);
    ad->ClickClose();
    EXPECT_TRUE(ad->AskingToClose());
    // The countdown waits for the answer.
    Correr(10);
    EXPECT_EQ(rec.Count("reward"), 0);
    ad->KeepWatching();
    Correr(1);
    EXPECT_EQ(rec.Count("reward"), 0);
    ad->ClickClose();
    // Confirming closes the ad with about 2 s unwatched. The 5 s that follow go past the point
    // where the countdown would have ended, so a late reward would show up in the events.
    ad->ConfirmClose();
    Correr(5);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "closed"}));
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(AdViewsTest, CloseButtonComesAfterTheShortWaitOrTheShorterCreative) {
    struct Case {
        AdFormat format;
        double duration;
        double wait;
    };
    // Format, creative length and expected wait. An interstitial with length 0 waits 2 s, one of 1
    // s just that second, and a 30 s app-open ad still 2 s; the rewarded ad takes its full 3 s,
    // because free closing comes with the reward.
    for (const Case& c : {Case{AdFormat::INTERSTITIAL, 0, 2.0}, Case{AdFormat::INTERSTITIAL, 1, 1.0},
                          Case{AdFormat::APP_OPEN_AD, 30, 2.0}, Case{AdFormat::REWARDED, 3, 3.0}}) {
        rec = {};
        FullScreenAdView* ad = Show(c.format, c.duration);
        ASSERT_NE(ad, nullptr);
        // The two waits bracket the moment: for a wait of 2.0 s the checks fall at about 1.8 s and
        // 2.2 s, so a button much too early or too late fails one of them.
        Correr(c.wait - 0.2);
        EXPECT_FALSE(ad->CanClose()) << static_cast<int>(c.format) << " " << c.duration;
        // Rewarded ads stay out of this branch: an early ClickClose() there opens the close
        // question, which holds the countdown and would upset the second check.
        if (c.format != AdFormat::REWARDED) {
            EXPECT_FALSE(CloseButtonUp()) << static_cast<int>(c.format);
            ad->ClickClose(); // not up yet: nothing happens
        }
        Correr(0.4);
        EXPECT_TRUE(ad->CanClose()) << static_cast<int>(c.format) << " " << c.duration;
        EXPECT_TRUE(CloseButtonUp());
        ad->ClickClose();
        Frame();
        EXPECT_EQ(rec.Count("closed"), 1);
        EXPECT_EQ(rec.Count("reward"), c.format == AdFormat::REWARDED ? 1 : 0);
    }
}

TEST_F(AdViewsTest, FullScreenAdSurvivesASceneChangeAndGivesTheTimeBack) {
    FullScreenAdView* ad = Show(AdFormat::INTERSTITIAL, 0);
    ASSERT_TRUE(eng->Scenes().LoadScene("B"));
    Correr(0.5);
    ASSERT_EQ(eng->Scenes().ActiveScene().Name(), "B");
    // The same pointer shows that the view itself lived through the scene change and was not made
    // again.
    ASSERT_EQ(AdViews::Presenter::FullScreen(), ad);
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    // With the 0.5 s before, this makes 2.5 s, past the 2 s an interstitial of length 0 waits, so
    // the click below closes it.
    Correr(2);
    ad->ClickClose();
    Frame();
    EXPECT_EQ(AdViews::Presenter::FullScreen(), nullptr);
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "closed"}));
}

TEST_F(AdViewsTest, RewardedInterstitialIntroCanBeSkippedForNothingOrLeadsToTheCountdown) {
    FullScreenAdView* ad = Show(AdFormat::REWARDED_INTERSTITIAL, 4);
    EXPECT_TRUE(ad->InIntro());
    Correr(1);
    // Skipping reports "closed" with no "shown" before it, so a listener cannot count on the two
    // coming as a pair.
    ad->SkipIntro();
    Frame();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"closed"})) << "a skipped intro shows no ad";

    rec = {};
    ad = Show(AdFormat::REWARDED_INTERSTITIAL, 4);
    // "shown" comes when the intro ends, not when the view appears. The countdown starts there
    // too: 0.1 s here and 4.1 s below pass the 4 s of the creative.
    Correr(FullScreenAdView::kIntroSeconds + 0.1);
    EXPECT_FALSE(ad->InIntro());
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown"}));
    Correr(4.1);
    EXPECT_TRUE(ad->RewardEarned());
    // No frame runs before the events are compared, so "closed" has to be reported from within the
    // click.
    ad->ClickClose();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "reward", "closed"}));
}

TEST_F(AdViewsTest, OneFullScreenAdAtATimeAndOnlyFullScreenFormats) {
    Show(AdFormat::INTERSTITIAL, 0);
    Recorder second;
    // Both refusals are expected with no frame run in between: ShowFullScreen() reports "failed"
    // before it returns.
    presenter.ShowFullScreen(AdFormat::REWARDED, adtest::Ad("rewarded", 5), second.Events());
    presenter.ShowFullScreen(AdFormat::BANNER, adtest::Ad("banner"), second.Events());
    EXPECT_EQ(second.events, (std::vector<std::string>{"failed", "failed"}));
}

TEST_F(AdViewsTest, ATapOnTheAdOpensItsAddressAndCountsOneClick) {
    FullScreenAdView* ad = Show(AdFormat::INTERSTITIAL, 0);
    ad->ClickAd();
    ad->ClickAd();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://ads.bingo75.example/full");
    EXPECT_EQ(rec.Count("clicked"), 1);
}

TEST_F(AdViewsTest, BannerStandsOnTheBottomEdgeAndTheCollapsibleOneCollapses) {
    presenter.ShowBanner(adtest::Ad("banner", 0, 1, 320, 50), true, rec.Events());
    Frame();
    AdViews::BannerAdView* banner = AdViews::Presenter::Banner();
    ASSERT_NE(banner, nullptr);
    engine::Rect r = banner->GetNode().WorldRect();
    EXPECT_FLOAT_EQ(r.y + r.h, engine::kDesignSize.y);
    EXPECT_FLOAT_EQ(r.h, AdViews::BannerAdView::kExpandedHeight);
    EXPECT_TRUE(banner->GetNode().FindChild("Plegar")->IsActiveSelf());
    // The badge and the chevron lie beside or above the creative, never on it, inside the bar.
    auto clear = [&](const char* kind) {
        // Read again on each call, because the helper runs for the expanded bar and once more
        // after collapsing has changed the layout.
        const engine::Rect bar = banner->GetNode().WorldRect();
        const engine::Rect picture = banner->GetNode().FindChild("Anuncio")->WorldRect();
        EXPECT_GT(picture.w, engine::kDesignSize.x * 0.5f) << kind;
        for (const char* part : {"Plegar", "AdBadge"}) {
            engine::Node* n = banner->GetNode().FindChild(part);
            ASSERT_NE(n, nullptr) << part;
            if (!n->IsActiveSelf())
                continue;
            // An overlap counts when both its sides exceed half a pixel, so parts that merely
            // touch along an edge pass.
            const engine::Rect both = n->WorldRect().Intersect(picture);
            EXPECT_FALSE(both.w > 0.5f && both.h > 0.5f) << kind << ": " << part << " covers the creative";
            // Containment is tested by area: a 20x20 part sticking out of the bar by 2 px keeps
            // 360 of its 400 and fails the tolerance of 1.
            const engine::Rect in = n->WorldRect().Intersect(bar);
            EXPECT_NEAR(in.w * in.h, n->WorldRect().w * n->WorldRect().h, 1.0f) << kind << ": " << part;
        }
    };
    clear("collapsible");
    banner->Collapse();
    // No frame runs between Collapse() and this read, so the new height has to be in place at
    // once.
    r = banner->GetNode().WorldRect();
    EXPECT_FLOAT_EQ(r.h, presenter.BannerHeight());
    EXPECT_FALSE(banner->GetNode().FindChild("Plegar")->IsActiveSelf());
    clear("normal");
    // A new banner replaces it; destroying takes it down.
    Recorder next;
    // Being replaced counts as being closed: rec must get "closed" although nobody destroyed its
    // banner, and next starts a pair of its own.
    presenter.ShowBanner(adtest::Ad("banner"), false, next.Events());
    Frame();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "closed"}));
    presenter.DestroyBanner();
    Frame();
    EXPECT_EQ(next.events, (std::vector<std::string>{"shown", "closed"}));
    EXPECT_EQ(AdViews::Presenter::Banner(), nullptr);
}

TEST_F(AdViewsTest, ConsentFormReturnsThePlayersChoiceOnce) {
    // Trying both answers catches a form that returns a fixed value. The opposite Choose() comes
    // before a frame can take the form away and must not reach the callback: for true the list
    // stays {true}.
    for (bool choice : {true, false}) {
        std::vector<bool> answers;
        presenter.ShowConsentForm([&](bool personalised) { answers.push_back(personalised); });
        Frame();
        AdViews::ConsentFormView* form = AdViews::Presenter::ConsentForm();
        ASSERT_NE(form, nullptr);
        form->Choose(choice);
        form->Choose(!choice);
        Frame();
        EXPECT_EQ(answers, std::vector<bool>{choice});
        EXPECT_EQ(AdViews::Presenter::ConsentForm(), nullptr);
    }
}

TEST(ConsentRegions, EeaUkAndSwitzerlandInEitherCase) {
    // Norway, Iceland and Liechtenstein belong to the EEA without being EU members; the United
    // Kingdom and Switzerland are in neither, so a plain list of EU countries would not do.
    for (const char* in : {"DE", "CZ", "GB", "gb", "CH", "NO", "IS", "LI", "es"})
        EXPECT_TRUE(AdViews::IsInConsentRegion(in)) << in;
    for (const char* out : {"US", "BR", "RU", "", "D", "DEU", "TR"})
        EXPECT_FALSE(AdViews::IsInConsentRegion(out)) << out;
}

TEST_F(AdViewsTest, PrivacyNoticeFreezesTimeUntilAcceptedAndNeverShowsAgain) {
    AdViews::SetCountrySource([] { return std::string("DE"); });
    engine::Node& root = eng->Scenes().ActiveScene().Root();
    AdViews::GDPR& notice = AdViews::GDPR::Build(root);
    Frame();
    ASSERT_TRUE(notice.IsOpen());
    EXPECT_TRUE(notice.GDPRWindow->IsActiveSelf());
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    EXPECT_NE(notice.GDPRText->text.find("\n\n"), std::string::npos);
    EXPECT_EQ(notice.acceptButtonText->text, "Accept");
    Correr(3);
    EXPECT_EQ(engine::Time::timeScale(), 0.0f);
    notice.AcceptGDPR();
    Frame();
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt(AdViews::GDPR::kPrefShown), 1);
    EXPECT_EQ(root.FindChild(AdViews::GDPR::kNodeName), nullptr);

    // Settled: a notice made again closes (and removes itself) at its first frame.
    AdViews::GDPR::Build(root);
    Frame();
    Frame();
    EXPECT_EQ(root.FindChild(AdViews::GDPR::kNodeName), nullptr);
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
}

TEST_F(AdViewsTest, PrivacyNoticeOutsideTheRegionsIsSettledAtOnce) {
    AdViews::SetCountrySource([] { return std::string("US"); });
    engine::Node& root = eng->Scenes().ActiveScene().Root();
    AdViews::GDPR::Build(root);
    // Two frames: the notice closes itself in the first, and by the end of the second its node has
    // left the tree.
    Frame();
    Frame();
    EXPECT_EQ(root.FindChild(AdViews::GDPR::kNodeName), nullptr) << "closed and removed at once";
    EXPECT_EQ(engine::Time::timeScale(), 1.0f);
    // The preference is written although nobody accepted anything, so the question stays settled
    // for later notices.
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt(AdViews::GDPR::kPrefShown), 1);
}

TEST_F(AdViewsTest, PrivacyOptionsButtonShowsOnceTheManagerAllowsChanges) {
    engine::Signal<> enabled;
    bool allowed = false;
    int forms = 0;
    // Three functions in this order: whether consent may be changed, how to hear when it becomes
    // so, and what opens the form. Returning the signal's connection lets ConnectionCount() below
    // show when the button lets go.
    AdViews::ModifyConsentButton::SetManager({[&] { return allowed; },
                                              [&](std::function<void()> fn) { return enabled.Connect(std::move(fn)); },
                                              [&] { ++forms; }});
    engine::Node& panel = eng->Scenes().ActiveScene().Root().AddChild("Panel");
    engine::Node& button = panel.AddChild("Privacidad");
    auto& c = panel.AddComponent<AdViews::ModifyConsentButton>();
    c._buttonObject = &button;
    // The optional tells "not called" from "called with false": while it is empty, the comparison
    // with false fails.
    std::optional<bool> told;
    c.onVisibility = [&](bool v) { told = v; };
    Frame();
    EXPECT_FALSE(button.IsActiveSelf());
    EXPECT_EQ(told, false);
    // The flag goes up before the signal, so a listener that asks again on hearing it finds true.
    // The button has to react inside Emit(), as no frame follows.
    allowed = true;
    enabled.Emit();
    EXPECT_TRUE(button.IsActiveSelf());
    EXPECT_EQ(told, true);
    EXPECT_EQ(enabled.ConnectionCount(), 0u) << "it unsubscribes once shown";
    c.ButtonClick();
    EXPECT_EQ(forms, 1);

    // Already allowed when the panel first shows: visible at once.
    engine::Node& panel2 = eng->Scenes().ActiveScene().Root().AddChild("Panel2");
    engine::Node& button2 = panel2.AddChild("Privacidad");
    // It starts hidden, so being active later proves that the component switched it on.
    button2.SetActive(false);
    panel2.AddComponent<AdViews::ModifyConsentButton>()._buttonObject = &button2;
    Frame();
    EXPECT_TRUE(button2.IsActiveSelf());
}

TEST_F(AdViewsTest, FpsBestStartsFromTheFirstMeasuredFrame) {
    AdViews::FPSCounter& fps = AdViews::FPSCounter::Create(eng->Scenes().PersistentScene().Root());
    std::vector<int> best;
    engine::Connection c = AdViews::FPSCounter::OnLogSent().Connect([&](int, int, int b, int) { best.push_back(b); });
    for (int i = 0; i < 120; ++i)
        fps.Count(1.0 / 60, "Menu");
    // There is one report per Count() call. The first must already read 60, so the smoothing has
    // to take its starting value from the first frame.
    ASSERT_EQ(best.size(), 120u);
    EXPECT_EQ(best.front(), 60) << "a start from 0 reads 600 fps on the first frame";
    EXPECT_EQ(best.back(), 60);
    // A slow patch lowers the worst; the smoothed rate recovers, the best stays at 60.
    for (int i = 0; i < 30; ++i)
        fps.Count(1.0 / 20, "Juego2");
    for (int i = 0; i < 200; ++i)
        fps.Count(1.0 / 60, "Juego2");
    EXPECT_NEAR(fps.Best(), 60.0f, 0.01f);
    EXPECT_LT(fps.Worst(), 25.0f);
    ASSERT_EQ(fps.Scenes().size(), 2u);
    EXPECT_EQ(fps.Scenes().at("Menu").m_frameAmount, 120);
    // Frames are summed by scene name whatever their speed: 30 slow ones and 200 fast ones.
    EXPECT_EQ(fps.Scenes().at("Juego2").m_frameAmount, 230);
}

TEST_F(AdViewsTest, FpsSaveAppendsAndWritesTheHeaderOnlyIntoANewFile) {
    AdViews::FPSCounter& fps = AdViews::FPSCounter::Create(eng->Scenes().PersistentScene().Root());
    for (int i = 0; i < 10; ++i)
        fps.Count(1.0 / 30, "Menu");
    ASSERT_TRUE(fps.Save());
    fps.Count(1.0 / 30, "Sala");
    ASSERT_TRUE(fps.Save());
    std::ifstream in(AdViews::FPSCounter::LogPath());
    std::stringstream all;
    all << in.rdbuf();
    // Save() writes the running totals of the scenes and does not clear them, so Menu's line comes
    // again in the second save, now followed by Sala's.
    EXPECT_EQ(all.str(), "Scene, Frames, AvgFPS\nMenu,10,30\nMenu,10,30\nSala,1,30\n");
}

TEST(AdsDebuggerLine, WhiteTimeStampThenTheLineInItsFormatsColour) {
    using AdViews::AdsDebugger;
    // The fraction is dropped: 65.7 s is one minute and 5.7 s, printed as 00:01:05.
    EXPECT_EQ(AdsDebugger::FormatLine("Rewarded loaded", AdFormat::REWARDED, 65.7),
              "<color=white>[.00:01:05] </color><color=yellow>Rewarded loaded</color>");
    // 3725 s is one hour (3600), two minutes (120) and 5 s.
    EXPECT_EQ(AdsDebugger::FormatLine("Can request Ads", AdFormat::NONE, 3725),
              "<color=white>[.01:02:05] </color><color=white>Can request Ads</color>");
    EXPECT_EQ(AdsDebugger::FormatLine("x", AdFormat::BANNER, 0),
              "<color=white>[.00:00:00] </color><color=#00FFFF>x</color>");
    EXPECT_EQ(AdsDebugger::FormatLine("x", AdFormat::NATIVE_AD, 0),
              "<color=white>[.00:00:00] </color><color=pink>x</color>");
}

TEST_F(AdViewsTest, AdLogOverlayListensOnlyWhileActive) {
    engine::Signal<const std::string&, AdFormat> log;
    AdViews::AdsDebugger::SetLogSource(
        [&](AdViews::AdsDebugger::LogCallback fn) { return log.Connect(std::move(fn)); });
    engine::Node& layer = eng->Scenes().PersistentScene().Root();
    AdViews::AdsDebugger& overlay = AdViews::AdsDebugger::Show(layer);
    Frame();
    log.Emit("Interstitial shown", AdFormat::INTERSTITIAL);
    EXPECT_NE(overlay.DebugText().find("<color=#00FF00>Interstitial shown</color>"), std::string::npos);
    AdViews::AdsDebugger::Hide(layer);
    log.Emit("hidden line", AdFormat::BANNER);
    EXPECT_EQ(overlay.DebugText().find("hidden line"), std::string::npos);
    EXPECT_EQ(&AdViews::AdsDebugger::Show(layer), &overlay) << "shown again, not made again";
    // The source captures the local signal and is not among the hooks TearDown empties, so the
    // test does it here.
    AdViews::AdsDebugger::SetLogSource({});
}

TEST_F(AdViewsTest, NativeAdFillsTheMenuElementAndTakesItsRemotePlace) {
    engine::Node& list = eng->Scenes().ActiveScene().Root().AddChild("Lista");
    for (const char* name : {"Uno", "Dos", "Tres"})
        list.AddChild(name);
    // The list already holds three children, so the index of 1 expected below puts the ad between
    // Uno and Dos.
    AdViews::NativeAdDisplay& native = AdViews::NativeAdDisplay::Build(list, "Nativo", {360, 640});
    auto& order = list.AddComponent<AdViews::NativeAdRemoteMenuOrder>();
    order.m_nativeAdDisplay = &native;
    order.m_nativeAdMenuElementGO = &native.GetNode();
    order.nativeAdOrder = [] { return 1; };
    Frame(); // it subscribes at its first frame
    EXPECT_FALSE(native.GetNode().IsActiveSelf());
    int clicks = 0;
    native.onClicked = [&] { ++clicks; };
    native.Fill({"Big Prize Bingo", "Play the daily tournament", "", adtest::Gradient(64, 64), "https://x.example/n"});
    EXPECT_TRUE(native.GetNode().IsActiveSelf());
    EXPECT_EQ(native.GetNode().SiblingIndex(), 1);
    EXPECT_EQ(native.m_headline->text, "Big Prize Bingo");
    EXPECT_EQ(native.m_callToAction->text, "Open");
    native.Click();
    native.Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(opened.size(), 2u);
}

// An app-open ad on a return to the game: the loading screen stands first (nothing else
// full-screen may start meanwhile), the ad comes up over it and the screen goes; a show that
// fails takes it down too. Real time counts: game time may stand still.
TEST_F(AdViewsTest, AppOpenLoadingScreenStandsUntilTheAdIsUpOrItsShowFails) {
    // The scale is 0 before the ad is asked for, so a lead counted in game time would not run out.
    engine::Time::SetTimeScale(0.0f);
    presenter.ShowFullScreen(AdFormat::APP_OPEN_AD, adtest::Ad("app_open", 5), rec.Events());
    Frame();
    AdViews::AppOpenAdLoading* loading = AdViews::Presenter::Loading();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->loadingScreen->IsActiveInHierarchy());
    EXPECT_EQ(AdViews::Presenter::FullScreen(), nullptr);
    Recorder other;
    // Refused although no full-screen ad stands yet: the loading screen alone already holds the
    // place.
    presenter.ShowFullScreen(AdFormat::INTERSTITIAL, adtest::Ad("full", 5), other.Events());
    EXPECT_EQ(other.events, std::vector<std::string>{"failed"});
    Correr(AdViews::Presenter::kAppOpenLeadSeconds * 0.5);
    EXPECT_TRUE(loading->loadingScreen->IsActiveInHierarchy()) << "seen for a moment";
    EXPECT_TRUE(rec.events.empty());
    Correr(AdViews::Presenter::kAppOpenLeadSeconds * 0.5 + 0.1);
    ASSERT_NE(AdViews::Presenter::FullScreen(), nullptr);
    EXPECT_EQ(AdViews::Presenter::FullScreen()->Kind(), AdFormat::APP_OPEN_AD);
    EXPECT_EQ(rec.events, std::vector<std::string>{"shown"});
    EXPECT_FALSE(loading->loadingScreen->IsActiveInHierarchy());
    Correr(2.5);
    AdViews::Presenter::FullScreen()->ClickClose();
    Frame();
    EXPECT_EQ(rec.Count("closed"), 1);

    // A creative with nothing to show fails after the lead, and the screen goes with it.
    Recorder failing;
    cloud::HouseAd empty = adtest::Ad("app_open", 5);
    empty.frames.clear();
    presenter.ShowFullScreen(AdFormat::APP_OPEN_AD, empty, failing.Events());
    Frame();
    // The pointer from the first ad is used again: the loading screen is kept and reshown, not
    // built anew.
    EXPECT_TRUE(loading->loadingScreen->IsActiveInHierarchy());
    Correr(AdViews::Presenter::kAppOpenLeadSeconds + 0.1);
    EXPECT_EQ(failing.events, std::vector<std::string>{"failed"});
    EXPECT_FALSE(loading->loadingScreen->IsActiveInHierarchy());
    EXPECT_EQ(AdViews::Presenter::FullScreen(), nullptr);
    // An ad gives back the scale it found, which was 0 here, so game time is set running by hand.
    engine::Time::SetTimeScale(1.0f);
}

// Autoplay on a bare scene: it answers the ad views and nothing else.
class AutoplayAdsTest : public AdViewsTest {
protected:
    // Needs a loaded scene, since autoplay is attached to the active scene's root; SetUp has
    // loaded "A" by then.
    void Drive(eAnunciosAutoplay mode) {
        AutoplayConfig config;
        config.anuncios = mode;
        config.reaccion = 0.5;
        Autoplay::Crear(eng->Scenes().ActiveScene().Root(), config);
    }
};

TEST_F(AutoplayAdsTest, WatchWaitsForTheRewardThenCloses) {
    Drive(eAnunciosAutoplay::ver);
    Show(AdFormat::REWARDED, 6);
    ASSERT_TRUE(CorrerHasta([] { return AdViews::Presenter::FullScreen() == nullptr; }, 20));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"shown", "reward", "closed"}));
    const auto taps = Eventos("autoplay_ad");
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["action"], "watch");
    EXPECT_EQ(taps[0]["format"], "rewarded");
    EXPECT_EQ(taps[0]["rewarded"], true);
}

TEST_F(AutoplayAdsTest, SkipClosesRewardedAdsAtOnceForNothing) {
    Drive(eAnunciosAutoplay::saltar);
    // The two formats are left by different routes, the close question for one and the intro's
    // skip for the other, and neither may pay.
    for (AdFormat f : {AdFormat::REWARDED, AdFormat::REWARDED_INTERSTITIAL}) {
        rec = {};
        Show(f, 30);
        const double start = Ahora();
        ASSERT_TRUE(CorrerHasta([] { return AdViews::Presenter::FullScreen() == nullptr; }, 10));
        // The creative lasts 30 s, so an end within 3 s cannot come from watching it.
        EXPECT_LT(Ahora() - start, 3.0);
        EXPECT_EQ(rec.Count("reward"), 0);
        EXPECT_EQ(rec.Count("closed"), 1);
    }
}

TEST_F(AutoplayAdsTest, ConsentFormIsAnsweredWithConsent) {
    Drive(eAnunciosAutoplay::saltar);
    std::optional<bool> answer;
    presenter.ShowConsentForm([&](bool personalised) { answer = personalised; });
    ASSERT_TRUE(CorrerHasta([&] { return answer.has_value(); }, 5));
    EXPECT_TRUE(*answer);
    // The banner is left alone.
    presenter.ShowBanner(adtest::Ad("banner"), true, rec.Events());
    // Three seconds are six reaction times of 0.5 s, enough for a tap on the banner to show.
    Correr(3);
    ASSERT_NE(AdViews::Presenter::Banner(), nullptr);
    EXPECT_TRUE(AdViews::Presenter::Banner()->IsExpanded());
}

} // namespace
