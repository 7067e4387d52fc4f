/*
 * Shows the ads log in a panel on screen and ties the diagnostic widgets to the ads manager.
 * ConnectToManager stores a log source; the panel subscribes through it in OnEnable, OnAdsLog
 * turns each message into a line, and Redraw copies the lines into a fixed set of labels. The
 * source must therefore be stored before the panel is enabled. The panel opens from the manager's
 * debugger flag or from a quick run of taps caught by TesterTaps.
 */
#include "ui/ads/AdsDebugger.h"

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "services/ads/AdsManager.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/ads/AdLook.h"
#include "ui/ads/FPSCounter.h"
#include "ui/ads/ModifyConsentButton.h"
#include "ui/ads/NativeAdDisplay.h"

#include <cstdio>
#include <utility>

using namespace engine;
namespace E = EstiloMesa;
using Brevant::AdFormat;

namespace AdViews {

namespace {

// Built on first use, so it does not depend on the order in which globals are initialised.
AdsDebugger::LogSource& Source() {
    static AdsDebugger::LogSource source;
    return source;
}

std::size_t ContextIndex(AdFormat context) {
    // Shifted by one so that a format of -1 lands on slot 0; 0–5 take slots 1–6, and anything else
    // falls back to slot 0.
    const int i = static_cast<int>(context) + 1;
    return i >= 0 && i < 7 ? static_cast<std::size_t>(i) : 0;
}

std::string Stamp(double seconds) {
    // Negative times count as zero, and hours do not wrap at a day: 3725.9 gives ".01:02:05".
    const auto total = static_cast<long long>(seconds < 0 ? 0 : seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, ".%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    return buf;
}

constexpr float kRowHeight = 26.0f;

} // namespace

// Same order as the table in ContextColor, both indexed by ContextIndex; change the two together,
// or the text log and the rows will disagree.
const std::array<const char*, 7> AdsDebugger::textColors{"<color=white>",  "<color=#00FFFF>", "<color=#00FF00>",
                                                         "<color=yellow>", "<color=#FF7F00>", "<color=#FF80FF>",
                                                         "<color=pink>"};

void AdsDebugger::SetLogSource(LogSource source) { Source() = std::move(source); }

Color AdsDebugger::ContextColor(AdFormat context) {
    static const std::array<Color, 7> colours{Color::White(),      Color::Hex(0x00FFFF), Color::Hex(0x00FF00),
                                              Color::Yellow(),     Color::Hex(0xFF7F00), Color::Hex(0xFF80FF),
                                              Color::Hex(0xFFC0CB)};
    return colours[ContextIndex(context)];
}

std::string AdsDebugger::FormatLine(const std::string& log, AdFormat context, double secondsSinceLaunch) {
    return std::string(textColors[0]) + "[" + Stamp(secondsSinceLaunch) + "] </color>" +
           textColors[ContextIndex(context)] + log + "</color>";
}

// One panel per root, found by name: a hidden one is woken with its lines intact. A child called
// kNodeName must carry an AdsDebugger, as its component is returned directly.
AdsDebugger& AdsDebugger::Show(Node& persistentRoot) {
    if (Node* existing = persistentRoot.FindChild(kNodeName)) {
        existing->SetActive(true);
        return *existing->GetComponent<AdsDebugger>();
    }
    Node& n = UI::Nodo(persistentRoot, kNodeName, {360, 470}, {700, 760});
    UI::Forma(n, Image::Shape::RoundedRect, Color{0, 0, 0, 0.72f}, 18);
    auto& debugger = n.AddComponent<AdsDebugger>();
    for (std::size_t i = 0; i < kVisibleLines; ++i) {
        const float y = 24 + kRowHeight * static_cast<float>(i);
        Node& stamp = UI::Nodo(n, "Hora" + std::to_string(i), {68, y}, {120, kRowHeight});
        Node& line = UI::Nodo(n, "Linea" + std::to_string(i), {410, y}, {560, kRowHeight});
        auto& ls = UI::Texto(stamp, "", 16, Color::White());
        auto& ll = UI::Texto(line, "", 16, Color::White());
        ls.align = TextAlign::Left;
        ll.align = TextAlign::Left;
        // Plain pointers to labels that the panel's child nodes own, so they last as long as those
        // nodes.
        debugger.m_rows.emplace_back(&ls, &ll);
    }
    AdsDebugger* self = &debugger;
    Pill(n, "Limpiar", {200, 725}, {220, 50}, E::kPanelBorde, Text("debug_clear", "Clear"), 22, Color::White(),
         [self] { self->ClearDebug(); });
    Pill(n, "Ocultar", {500, 725}, {220, 50}, E::kPanelBorde, Text("debug_hide", "Hide"), 22, Color::White(),
         [self] { self->GetNode().SetActive(false); });
    return debugger;
}

void AdsDebugger::Hide(Node& persistentRoot) {
    // The node and its lines stay for the next Show, but messages sent while the panel is disabled
    // are not recorded, since OnDisable drops the connection.
    if (Node* existing = persistentRoot.FindChild(kNodeName))
        existing->SetActive(false);
}

void AdsDebugger::Start() {
    ClearDebug();
    DebugPrint(std::string("Bingo75 ") + BINGO_VERSION);
}

// Reads the source at this moment: if none is set yet, the panel shows just its own prints until
// it is enabled again.
void AdsDebugger::OnEnable() {
    if (Source())
        m_listen = Source()([this](const std::string& log, AdFormat context) { OnAdsLog(log, context); });
}

// The callback holds `this`, so the connection has to end before the panel does.
void AdsDebugger::OnDisable() { m_listen.Disconnect(); }

void AdsDebugger::DebugPrint(const std::string& text, bool eraseFirst) {
    if (eraseFirst)
        ClearDebug();
    m_text += text + "\n";
    m_lines.push_back({{}, text, Color::White()});
    Redraw();
}

void AdsDebugger::ClearDebug() {
    m_text.clear();
    m_lines.clear();
    Redraw();
}

void AdsDebugger::OnAdsLog(const std::string& log, AdFormat context) {
    const double now = Time::realtimeSinceStartup();
    // m_text gathers the tagged log since the last clear, while m_lines feeds the rows and is
    // trimmed by Redraw. Both stamps come from the same `now`, so they agree.
    m_text += FormatLine(log, context, now) + "\n";
    m_lines.push_back({"[" + Stamp(now) + "]", log, ContextColor(context)});
    Redraw();
}

void AdsDebugger::Redraw() {
    // The oldest lines leave first, so a full panel scrolls. Rows past the last line are blanked
    // below, which is how ClearDebug empties the screen.
    while (m_lines.size() > kVisibleLines)
        m_lines.pop_front();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        auto [stamp, line] = m_rows[i];
        if (i < m_lines.size()) {
            stamp->text = m_lines[i].stamp;
            line->text = m_lines[i].text;
            line->color = m_lines[i].color;
        } else {
            stamp->text.clear();
            line->text.clear();
        }
    }
}

void OpenDiagnostics() {
    Engine* e = Engine::TryGet();
    if (!e)
        return;
    ShowDebugger();
    FPSCounter::Create(e->Scenes().PersistentScene().Root());
}

void ShowDebugger() {
    if (Engine* e = Engine::TryGet())
        AdsDebugger::Show(e->Scenes().PersistentScene().Root());
}

void HideDebugger() {
    if (Engine* e = Engine::TryGet())
        AdsDebugger::Hide(e->Scenes().PersistentScene().Root());
}

// The widgets receive callbacks rather than the manager itself. Run this before the panel is
// enabled, or its OnEnable finds no source.
void AdsDiagnosticsHook::ConnectToManager() {
    // The manager is looked up at each use: the running one replaces the built-in one at start.
    AdsDebugger::SetLogSource(
        [](AdsDebugger::LogCallback fn) { return Brevant::AdsManager::Instance().OnLogSent.Connect(std::move(fn)); });
    ModifyConsentButton::SetManager({
        [] { return Brevant::AdsManager::Instance().IsConsentFormModificationEnabled(); },
        [](std::function<void()> fn) {
            return Brevant::AdsManager::Instance().OnConsentFormModificationEnabled.Connect(std::move(fn));
        },
        [] { Brevant::AdsManager::Instance().ShowConsentForm(); },
    });
    NativeAdFeed::SetSource({
        []() -> std::optional<NativeAdContent> {
            Brevant::AdsManager& ads = Brevant::AdsManager::Instance();
            // No ad loaded and no resources both end as nullopt, so the feed has one "nothing to
            // show" answer.
            if (!ads.IsNativeAdLoaded())
                return std::nullopt;
            auto resources = ads.GetNativeAdResources({"NativeAdDisplay"});
            if (!resources)
                return std::nullopt;
            return NativeAdDisplay::ContentOf(*resources);
        },
        [] { Brevant::AdsManager::Instance().NativeAdClickedByPlayer(); },
        [] { return Brevant::AdsManager::Instance().AdsInfo().NativeAdOrder; },
    });
}

void AdsDiagnosticsHook::Start() {
    if (Brevant::AdsManager::Instance().m_enableDebugger)
        ShowDebugger();
}

// A Button already on the node is reused, and the tap listener is added to its onClick.
void TesterTaps::Awake() {
    auto& button =
        GetNode().GetComponent<Button>() ? *GetNode().GetComponent<Button>() : GetNode().AddComponent<Button>();
    button.pressedScale = 1.0f; // a label, not a button to the eye
    Listen(button.onClick, [this] { Tap(); });
}

void TesterTaps::Tap() {
    const double now = Time::realtimeSinceStartup();
    // The window runs from the first tap of the run, not from the previous tap. A tap that comes
    // too late starts a new run and counts as its first; a negative m_first means no run is open.
    if (m_first < 0 || now - m_first > kWithinSeconds) {
        m_first = now;
        m_count = 0;
    }
    if (++m_count < kTaps)
        return;
    // Back to no run, so opening the diagnostics again takes a full set of taps.
    m_count = 0;
    m_first = -1;
    OpenDiagnostics();
}

} // namespace AdViews
