#pragma once
// The ad log overlay for testers ("AdsManagerDebugger"): every line of the ad framework's log,
// stamped with the time since launch and coloured by the ad format it concerns. It survives
// scene loads and listens only while active.

#include "engine/Component.h"
#include "engine/Signal.h"
#include "engine/Types.h"
#include "services/ads/AdTypes.h"

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class Label;
class Node;
} // namespace engine

namespace AdViews {

class AdsDebugger : public engine::Component {
public:
    static constexpr const char* kNodeName = "AdsManagerDebugger";
    /// Lines kept on screen (the text keeps them all).
    static constexpr std::size_t kVisibleLines = 26;
    /// The rich-text openers by log context + 1 (NONE first).
    static const std::array<const char*, 7> textColors;

    using LogCallback = std::function<void(const std::string& log, Brevant::AdFormat context)>;
    /// Connects a callback to the ad manager's log (the app sets it to the manager's OnLogSent).
    using LogSource = std::function<engine::Connection(LogCallback)>;
    static void SetLogSource(LogSource source);

    /// Shows the overlay: made on first use under the persistent scene's root, re-activated later.
    static AdsDebugger& Show(engine::Node& persistentRoot);
    /// Deactivates it (it stays for the rest of the run).
    static void Hide(engine::Node& persistentRoot);

    /// One log line as the overlay prints it: the white time stamp ".hh:mm:ss", then the line in
    /// its context's colour.
    static std::string FormatLine(const std::string& log, Brevant::AdFormat context, double secondsSinceLaunch);
    /// The colour a context's opener stands for.
    static engine::Color ContextColor(Brevant::AdFormat context);

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    void DebugPrint(const std::string& text, bool eraseFirst = false);
    void ClearDebug();
    void EnableUsedAdsInfo() {}
    void OnAdsLog(const std::string& log, Brevant::AdFormat context);

    /// The text area's content (rich text, one line per entry).
    const std::string& DebugText() const { return m_text; }

private:
    struct Line {
        std::string stamp;
        std::string text;
        engine::Color color;
    };
    void Redraw();

    std::string m_text;
    std::deque<Line> m_lines;
    std::vector<std::pair<engine::Label*, engine::Label*>> m_rows;
    engine::Connection m_listen;
};

/// Opens both diagnostics overlays for testers: the ad log and the frame-rate counter.
void OpenDiagnostics();
/// The ad log overlay over everything (made on first use), and away again.
void ShowDebugger();
void HideDebugger();

/// Connects the overlays and the privacy-options button to the running ad manager; at its
/// first frame, opens the ad log when the manager's `m_enableDebugger` is set.
class AdsDiagnosticsHook : public engine::Component {
public:
    static void ConnectToManager();
    void Start() override;
};

/// The testers' hidden way in: five taps within a few seconds on the node it sits on (the
/// settings' version label) open the diagnostics overlays.
class TesterTaps : public engine::Component {
public:
    static constexpr int kTaps = 5;
    static constexpr double kWithinSeconds = 3.0;
    void Tap();
    void Awake() override;

private:
    int m_count = 0;
    double m_first = -1;
};

} // namespace AdViews
