/*
 * Runs a full-screen ad as a small state machine: an optional intro, the running countdown, then
 * done. Show builds the nodes, stops game time and lowers the music; Update keeps both that way
 * and feeds real time to Advance, which moves the stages and raises the shown and reward events.
 * Refresh derives the buttons and texts from the stage. Every way out goes through Close, which
 * restores time and music before it ends the show.
 */
#include "ui/ads/FullScreenAdView.h"

#include "engine/AudioSource.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "shell/AudioManager.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace engine;
namespace E = EstiloMesa;
using Brevant::AdFormat;

namespace AdViews {

namespace {

// The picture's box: the screen below the top bar, with a margin.
constexpr Vec2 kPictureCentre{360, 660};
// Around the centre this covers x from 20 to 700 and y from 130 to 1190, clear of the badge,
// countdown and close button near y 56 to 60.
constexpr Vec2 kPictureBox{680, 1060};
// The music plays this loud while an ad shows.
constexpr float kDuckedMusic = 0.15f;

// Rounds up, so 4.2 reads "5" and "0" appears only when no time is left; negative values read "0"
// too.
std::string Seconds(double s) { return std::to_string(static_cast<int>(std::ceil(std::max(0.0, s)))); }

} // namespace

FullScreenAdView& FullScreenAdView::Show(Node& parent, AdFormat format, const cloud::HouseAd& ad,
                                         Brevant::AdViewEvents events) {
    Node& n = UI::Nodo(parent, kNodeName, kDesignSize * 0.5f, kDesignSize);
    auto& view = n.AddComponent<FullScreenAdView>();
    view.m_format = format;
    view.m_events = std::move(events);
    view.m_clickUrl = ad.clickUrl;
    // The format must be set before this test. A rewarded ad runs for its full length; any other
    // waits only for the close delay, or for the ad's own length if that is shorter.
    if (view.IsRewardedFormat())
        view.m_runSeconds = ad.durationSeconds > 0 ? ad.durationSeconds : kDefaultRewardSeconds;
    else
        view.m_runSeconds =
            ad.durationSeconds > 0 ? std::min(kCloseDelaySeconds, ad.durationSeconds) : kCloseDelaySeconds;
    // Must be set before Build, which adds the intro panel only in the Intro stage.
    view.m_stage = format == AdFormat::REWARDED_INTERSTITIAL ? Stage::Intro : Stage::Running;
    view.m_introLeft = kIntroSeconds;
    view.m_frames.Reset(Textures(ad.frames), ad.frameSeconds);
    view.Build(ad);
    // Read before the scale is set to 0, as Close restores this value.
    view.m_savedTimeScale = Time::timeScale();
    Time::SetTimeScale(0.0f);
    view.Duck(true);
    view.Refresh();
    return view;
}

bool FullScreenAdView::IsRewardedFormat() const {
    return m_format == AdFormat::REWARDED || m_format == AdFormat::REWARDED_INTERSTITIAL;
}

// The intro has its own count; in the Running stage the result never falls below 0, and once done
// it is 0.
double FullScreenAdView::SecondsLeft() const {
    if (m_stage == Stage::Intro)
        return m_introLeft;
    return m_stage == Stage::Running ? std::max(0.0, m_runSeconds - m_elapsed) : 0.0;
}

void FullScreenAdView::Build(const cloud::HouseAd& ad) {
    Node& root = GetNode();
    // The game's own dark backdrop behind the letterboxed picture; it takes every touch.
    Node& backdrop = UI::Nodo(root, "Fondo", kDesignSize * 0.5f, kDesignSize);
    auto& bi = backdrop.AddComponent<Image>();
    bi.textureRef = TexturasMesa::Fondo();
    bi.raycastTarget = true;
    Node& veil = UI::Nodo(root, "Velo", kDesignSize * 0.5f, kDesignSize);
    UI::Forma(veil, Image::Shape::Rect, Color{0, 0, 0, 0.45f});

    // Without frames the picture takes the whole box as a plain panel.
    Vec2 shape = kPictureBox;
    if (!m_frames.Empty())
        shape = {static_cast<float>(m_frames.First()->width), static_cast<float>(m_frames.First()->height)};
    Node& picture = UI::Nodo(root, "Anuncio", kPictureCentre, FitInside(shape, kPictureBox));
    m_picture = &picture.AddComponent<Image>();
    m_picture->raycastTarget = true;
    if (!m_frames.Empty())
        m_picture->textureRef = m_frames.First();
    else
        m_picture->color = E::kPanel;
    // An ad without an address gets no tap handler, though its picture still takes touches.
    if (!ad.clickUrl.empty())
        UI::AlPulsar(picture, [this] { ClickAd(); });

    AdBadge(root, {84, 56});
    if (IsRewardedFormat()) {
        m_countdown = &UI::PanelConBorde(root, "Cuenta", {360, 56}, {400, 64}, 32, E::kPanel, E::kOro, 3);
        Node& text = UI::Nodo(*m_countdown, "Texto", {200, 32}, {360, 52});
        m_rewardLine = &UI::Texto(text, "", 28, Color::White(), true);
        m_countdownText = m_rewardLine;
    }
    // Made for every format; Refresh decides when it can be seen.
    m_close = &RoundButton(root, "Cerrar", {652, 60}, E::kTactilMin, "\u2715", [this] { ClickClose(); });
    // The overlays are added after the picture and buttons so that they lie over them.
    BuildQuestion();
    if (m_stage == Stage::Intro)
        BuildIntro();
}

void FullScreenAdView::BuildIntro() {
    Node& veil = UI::Nodo(GetNode(), "Intro", kDesignSize * 0.5f, kDesignSize);
    // Covers the whole screen and takes its touches, which leaves the skip button as the one
    // control during the intro.
    UI::Forma(veil, Image::Shape::Rect, E::kVelo, 0, true);
    Node& panel = UI::PanelConBorde(veil, "Ventana", {360, 640}, {600, 440}, 36, E::kPanel, E::kOro, 4);
    Node& title = UI::Nodo(panel, "Titulo", {300, 70}, {540, 60});
    UI::Texto(title, Text("ad_intro_title", "Reward ahead"), 40, E::kOro, true);
    Node& body = UI::Nodo(panel, "Texto", {300, 170}, {540, 110});
    UI::Texto(body, Text("ad_intro_body", "Watch the video to the end to earn your reward."), 28, Color::White()).wrap =
        true;
    Node& starts = UI::Nodo(panel, "Empieza", {300, 260}, {540, 44});
    m_introText = &UI::Texto(starts, "", 26, E::kTextoSuave, true);
    Pill(panel, "Saltar", {300, 360}, {300, 88}, E::kPanelBorde, Text("ad_intro_skip", "Skip"), 32, Color::White(),
         [this] { SkipIntro(); });
    m_intro = &veil;
}

void FullScreenAdView::BuildQuestion() {
    Node& veil = UI::Nodo(GetNode(), "Pregunta", kDesignSize * 0.5f, kDesignSize);
    UI::Forma(veil, Image::Shape::Rect, E::kVelo, 0, true);
    Node& panel = UI::PanelConBorde(veil, "Ventana", {360, 640}, {620, 400}, 36, E::kPanel, E::kOro, 4);
    Node& title = UI::Nodo(panel, "Titulo", {310, 70}, {560, 60});
    UI::Texto(title, Text("ad_close_title", "Close the video?"), 38, E::kOro, true);
    Node& body = UI::Nodo(panel, "Texto", {310, 160}, {560, 90});
    UI::Texto(body, Text("ad_close_body", "You will lose the reward."), 30, Color::White()).wrap = true;
    Pill(panel, "Seguir", {160, 310}, {270, 92}, E::kVerde, Text("ad_keep_watching", "Keep watching"), 28,
         Color::White(), [this] { KeepWatching(); });
    Pill(panel, "CerrarVideo", {460, 310}, {270, 92}, E::kRojo, Text("ad_close", "Close"), 28, Color::White(),
         [this] { ConfirmClose(); });
    // Built hidden for every format, but ClickClose opens it only for rewarded ones.
    veil.SetActive(false);
    m_question = &veil;
}

// With an intro the event waits until Advance enters the Running stage, so it is raised on one of
// the two paths, not both.
void FullScreenAdView::Start() {
    if (m_stage == Stage::Running && m_events.shown)
        m_events.shown();
}

void FullScreenAdView::Update() {
    // After Close the game's time scale is back; going on here would set it to 0 again.
    if (m_closed)
        return;
    // Something of the game set its time going again (a scene's start): that is the scale to
    // restore, but not before the ad is gone.
    if (const float scale = Time::timeScale(); scale != 0.0f) {
        m_savedTimeScale = scale;
        Time::SetTimeScale(0.0f);
    }
    // Repeated every frame, so a music volume set elsewhere during the ad is lowered again.
    Duck(true);
    Advance(Time::unscaledDeltaTime());
}

// The picture's frames advance in every stage, even while the close question holds the countdown.
void FullScreenAdView::Advance(double dt) {
    if (m_picture && !m_frames.Empty())
        m_picture->textureRef = m_frames.Advance(dt);
    switch (m_stage) {
    case Stage::Intro:
        m_introLeft -= dt;
        if (m_introLeft <= 0) {
            m_stage = Stage::Running;
            // The countdown starts from 0, so time by which the last intro frame overshot is not
            // taken off the ad.
            m_elapsed = 0;
            if (m_intro)
                m_intro->SetActive(false);
            Refresh();
            if (m_events.shown)
                m_events.shown();
            return;
        }
        break;
    case Stage::Running:
        if (m_asking)
            return; // the countdown waits for the answer
        m_elapsed += dt;
        // The tiny tolerance absorbs rounding in the summed frame times: ten steps of 0.1 add up
        // to just under 1, yet must end a one-second run.
        if (m_elapsed + 1e-9 >= m_runSeconds) {
            // The stage changes before the event goes out, so the reward cannot be earned twice
            // and a listener already finds the ad done.
            m_stage = Stage::Done;
            m_rewarded = IsRewardedFormat();
            Refresh();
            if (m_rewarded && m_events.rewardEarned)
                m_events.rewardEarned();
            return;
        }
        break;
    case Stage::Done: break;
    }
    Refresh();
}

void FullScreenAdView::Refresh() {
    if (m_introText)
        m_introText->text = Format(Text("ad_intro_starts", "The video starts in {0} s"), Seconds(m_introLeft));
    // A rewarded ad shows the button while running, because closing early is allowed after a
    // question. Other formats show it only when done, and during the intro it is hidden for all.
    if (m_close)
        m_close->SetActive(m_stage == Stage::Done || (IsRewardedFormat() && m_stage == Stage::Running));
    if (m_countdown)
        m_countdown->SetActive(m_stage != Stage::Intro); // the intro has its own count
    if (m_rewardLine) {
        if (m_stage == Stage::Done) {
            m_rewardLine->text = Text("ad_reward_earned", "Reward earned!");
            m_rewardLine->color = E::kVerde;
        } else {
            m_rewardLine->text = Format(Text("ad_reward_in", "Reward in {0} s"), Seconds(SecondsLeft()));
        }
    }
}

// What the button does depends on the stage: it closes a finished ad, skips the intro, or asks
// first while a rewarded ad runs.
void FullScreenAdView::ClickClose() {
    if (m_closed)
        return;
    if (m_stage == Stage::Done)
        return Close();
    if (m_stage == Stage::Intro)
        return SkipIntro();
    if (!IsRewardedFormat())
        return; // the close button is not up yet
    // From here Advance leaves m_elapsed alone, so the reward cannot arrive while the question is
    // open.
    m_asking = true;
    if (m_question)
        m_question->SetActive(true);
}

// While the ad runs, this works only with the question open. Closing then skips the reward event,
// which only Advance raises at the end of the countdown.
void FullScreenAdView::ConfirmClose() {
    if (m_asking || m_stage != Stage::Running)
        Close();
}

void FullScreenAdView::KeepWatching() {
    // The countdown goes on from the same m_elapsed, so the time spent on the question does not
    // count as watched.
    m_asking = false;
    if (m_question)
        m_question->SetActive(false);
}

// Leaves before the ad has started, so neither the shown nor the reward event has been raised, but
// the show still ends through Close.
void FullScreenAdView::SkipIntro() {
    if (m_stage == Stage::Intro)
        Close();
}

void FullScreenAdView::ClickAd() {
    // Taps count while the ad runs and after it is done, but not during the intro or once closed.
    if (!m_closed && m_stage != Stage::Intro)
        OpenAd(m_clickUrl, m_clicked, m_events);
}

void FullScreenAdView::Duck(bool on) {
    AudioManager* audio = AudioManager::Instance;
    if (!audio || !audio->musicSource_)
        return;
    // Computed from the manager's own volume and not from the source's current one, so repeated
    // calls do not add up: 0.8 gives 0.12 each time. With the sound off it stays 0.
    const float full = audio->volume_ ? audio->currentMusicVolume_ : 0.0f;
    audio->musicSource_->volume = on ? full * kDuckedMusic : full;
}

void FullScreenAdView::Close() {
    if (m_closed)
        return;
    // Set first, because destroying the node leads to OnDestroy and back here; the second call
    // must not restore or report again.
    m_closed = true;
    // Time and music come back before EndShow, so whoever hears of the end finds the game running
    // as before.
    Time::SetTimeScale(m_savedTimeScale);
    Duck(false);
    EndShow(GetNode(), m_events);
}

void FullScreenAdView::OnDestroy() {
    // Taken down from outside (shut-down): the game's time and the manager still hear of it.
    Close();
}

} // namespace AdViews
