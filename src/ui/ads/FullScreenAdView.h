#pragma once
// A full-screen ad (interstitial, rewarded, rewarded interstitial, app-open) drawn over
// everything else, in the scene that survives scene loads. Game time stands still and the music
// is turned down while it shows; its own clocks run in real time.
//
// Interstitial and app-open: the close button comes after a short wait. Rewarded: a countdown
// of the creative's duration; the reward is earned only when it runs out, then the close button
// closes; closing before asks first and earns nothing. Rewarded interstitial: a short "reward
// ahead" intro the player may skip (no reward), then the rewarded countdown.

#include "cloud/client/HouseAds.h"
#include "engine/Component.h"
#include "services/ads/AdPresenter.h"
#include "services/ads/AdTypes.h"
#include "ui/ads/AdLook.h"

#include <string>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

namespace AdViews {

class FullScreenAdView : public engine::Component {
public:
    /// The name of the view's node under the persistent scene's root.
    static constexpr const char* kNodeName = "AdFullScreen";
    /// Interstitial and app-open: seconds before the close button shows (a shorter creative
    /// caps it).
    static constexpr double kCloseDelaySeconds = 2.0;
    /// Rewarded interstitial: seconds of the intro before the ad starts.
    static constexpr double kIntroSeconds = 3.0;
    /// A rewarded creative without a duration runs this long.
    static constexpr double kDefaultRewardSeconds = 15.0;

    /// Builds the view on a new node of `parent` (the persistent scene's root) and freezes time.
    static FullScreenAdView& Show(engine::Node& parent, Brevant::AdFormat format, const cloud::HouseAd& ad,
                                  Brevant::AdViewEvents events);

    Brevant::AdFormat Kind() const { return m_format; }
    bool IsRewardedFormat() const;
    bool InIntro() const { return m_stage == Stage::Intro; }
    /// The close button is up (the reward, if any, is earned).
    bool CanClose() const { return m_stage == Stage::Done; }
    /// The "lose the reward?" question is up.
    bool AskingToClose() const { return m_asking; }
    bool RewardEarned() const { return m_rewarded; }
    bool IsClosed() const { return m_closed; }
    /// Seconds left on the countdown (rewarded) or before the close button (others).
    double SecondsLeft() const;

    // What the buttons do.
    /// The ✕: closes when allowed; on a rewarded ad still counting, asks first.
    void ClickClose();
    /// The question's "close": ends the ad without a reward.
    void ConfirmClose();
    /// The question's "keep watching": the countdown goes on.
    void KeepWatching();
    /// The intro's skip: the ad is not shown and pays nothing.
    void SkipIntro();
    /// A tap on the picture: opens the ad's address.
    void ClickAd();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    enum class Stage { Intro, Running, Done };

    void Build(const cloud::HouseAd& ad);
    void BuildIntro();
    void BuildQuestion();
    void Advance(double dt);
    void Close();
    void Refresh();
    void Duck(bool on);

    Brevant::AdFormat m_format = Brevant::AdFormat::INTERSTITIAL;
    Brevant::AdViewEvents m_events;
    std::string m_clickUrl;
    Stage m_stage = Stage::Running;
    double m_runSeconds = 0; // countdown or close delay
    double m_elapsed = 0;    // of the current stage
    double m_introLeft = 0;
    bool m_asking = false;
    bool m_rewarded = false;
    bool m_clicked = false;
    bool m_closed = false;
    float m_savedTimeScale = 1.0f;
    FramePlayer m_frames;

    engine::Image* m_picture = nullptr;
    engine::Node* m_close = nullptr;
    engine::Node* m_countdown = nullptr;
    engine::Label* m_countdownText = nullptr;
    engine::Label* m_rewardLine = nullptr;
    engine::Node* m_intro = nullptr;
    engine::Label* m_introText = nullptr;
    engine::Node* m_question = nullptr;
};

} // namespace AdViews
