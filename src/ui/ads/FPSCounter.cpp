/*
 * Measures a smoothed frame rate, keeps totals for the run and for each scene, and shows them in a
 * small overlay. Create makes the counter, whose Awake builds the display beside it. Each Update
 * passes the frame time to Count, which emits the rounded figures on a shared signal; the display
 * listens while enabled and writes them to its labels. The display's button asks the counter to
 * append the per-scene averages to a file.
 */
#include "ui/ads/FPSCounter.h"

#include "engine/DataDir.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/ads/AdLook.h"

#include <cmath>
#include <fstream>
#include <string>
#include <system_error>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

namespace {
// Nearest whole number, halves to the even one.
int32_t Round(float v) { return static_cast<int32_t>(std::nearbyint(v)); }
} // namespace

// Each pointer is set in Awake by the first object of its type and cleared by that same object in
// OnDestroy.
FPSCounter* FPSCounter::Instance = nullptr;
FPSDisplay* FPSDisplay::Instance = nullptr;

Signal<int32_t, int32_t, int32_t, int32_t>& FPSCounter::OnLogSent() {
    // Made on first use and shared by all, so the display can connect whether or not a counter
    // exists.
    static Signal<int32_t, int32_t, int32_t, int32_t> signal;
    return signal;
}

FPSCounter& FPSCounter::Create(Node& persistentRoot) {
    // With a counter already running, the node passed in is ignored.
    if (Instance)
        return *Instance;
    Node& n = persistentRoot.AddChild("FPSCounter");
    n.size = {0, 0};
    return n.AddComponent<FPSCounter>();
}

void FPSCounter::Awake() {
    if (Instance && Instance != this) {
        // The flag keeps Update from counting should it still run before the destruction takes
        // effect.
        m_duplicate = true;
        GetNode().Destroy();
        return;
    }
    Instance = this;
    // The display is a sibling of the counter's node. With no parent there is no display, but
    // counting still works.
    if (Node* root = GetNode().GetParent())
        FPSDisplay::Build(*root);
}

void FPSCounter::OnDestroy() {
    // The check matters for duplicates: their destruction must not clear the pointer to the
    // counter in use.
    if (Instance == this)
        Instance = nullptr;
}

void FPSCounter::Update() {
    if (m_duplicate)
        return;
    // The frame the counter was made in is not measured (it carries the set-up's cost).
    if (!m_counting) {
        m_counting = true;
        return;
    }
    // Without an engine the frames are counted under the empty scene name.
    Engine* e = Engine::TryGet();
    Count(Time::unscaledDeltaTime(), e ? e->Scenes().ActiveScene().Name() : std::string());
}

void FPSCounter::Count(double unscaledDeltaTime, const std::string& scene) {
    if (unscaledDeltaTime <= 0)
        return; // no time passed: no rate to measure
    // The smoothing starts from the first measured frame, not from 0: a start from 0 reads ten
    // times the real rate on the first frame and leaves "best" there for the whole run.
    const auto dt = static_cast<float>(unscaledDeltaTime);
    // Each frame moves the smoothed time a tenth of the way to the new one: from 0.020 s, a 0.030
    // s frame gives 0.021 s, so the rate drops from 50 to about 47.6 and not to 33.
    m_deltaTime = m_currentFrame == 1 ? dt : m_deltaTime + (dt - m_deltaTime) * 0.1f;
    const float r = 1.0f / m_deltaTime;
    m_current = r;
    // m_best starts at 0 and m_worst at a huge value, so the first measured frame sets both.
    m_best = std::max(m_best, r);
    m_worst = std::min(m_worst, r);
    const auto n = static_cast<float>(m_currentFrame);
    // A running mean that needs no history: with an average of 50 after two frames, a third at 62
    // gives (62 + 50 * 2) / 3 = 54.
    m_avg = m_currentFrame == 1 ? r : (r + m_avg * (n - 1)) / n;
    if (auto it = m_sceneFPSInfo.find(scene); it != m_sceneFPSInfo.end()) {
        SceneFPSInfo& info = it->second;
        const auto c = static_cast<float>(info.m_frameAmount);
        // Here c is the count before this frame, so the old average weighs c and the new rate 1.
        info.m_AvgFPS = (r + c * info.m_AvgFPS) / (c + 1);
        ++info.m_frameAmount;
    } else {
        m_sceneFPSInfo.emplace(scene, SceneFPSInfo{1, r});
    }
    if (OnLogSent().ConnectionCount() > 0)
        OnLogSent().Emit(Round(r), Round(m_avg), Round(m_best), Round(m_worst));
    ++m_currentFrame;
}

std::filesystem::path FPSCounter::LogPath() { return DataDir() / kFileName; }

// The averages run since the counter was made and are not reset here, so each save appends a fresh
// row for every scene.
bool FPSCounter::Save() const {
    const std::filesystem::path path = LogPath();
    Log().warn("FPS log path: {}", path.string());
    // The error code keeps the file checks from throwing. They must come before the stream,
    // because opening it for append creates a missing file.
    std::error_code ec;
    // Appended, so one run's figures do not wipe the last's; the header goes only into a new file.
    const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
    std::ofstream out(path, std::ios::app);
    if (!out) {
        Log().error("FPS log: cannot write {}", path.string());
        return false;
    }
    if (fresh)
        out << "Scene, Frames, AvgFPS\n";
    for (const auto& [scene, info] : m_sceneFPSInfo)
        out << scene << "," << info.m_frameAmount << "," << Round(info.m_AvgFPS) << "\n";
    // Pushes the buffered rows out now, so that a failed write shows in the stream state returned
    // below.
    out.flush();
    return static_cast<bool>(out);
}

FPSDisplay& FPSDisplay::Build(Node& persistentRoot) {
    Node& n = UI::Nodo(persistentRoot, "FPSDisplay", {610, 200}, {200, 190});
    auto& display = n.AddComponent<FPSDisplay>();
    UI::Forma(n, Image::Shape::RoundedRect, Color{0, 0, 0, 0.6f}, 16);
    Node& current = UI::Nodo(n, "Actual", {100, 30}, {180, 44});
    display.m_currentFPS = &UI::Texto(current, "-", 34, E::kOro, true);
    Node& extra = UI::Nodo(n, "Extra", {100, 100}, {180, 84});
    display.m_extraInfo = &UI::Texto(extra, "", 18, Color::White());
    display.m_extraInfo->wrap = true;
    FPSDisplay* self = &display;
    Pill(n, "Guardar", {100, 164}, {150, 40}, E::kPanelBorde, Text("fps_save", "Save"), 18, Color::White(),
         [self] { self->ClickButton(); });
    return display;
}

void FPSDisplay::Awake() {
    if (Instance && Instance != this) {
        m_duplicate = true;
        GetNode().Destroy();
        return;
    }
    Instance = this;
}

void FPSDisplay::OnEnable() {
    // A duplicate about to go must not connect to the signal.
    if (m_duplicate)
        return;
    m_listen = FPSCounter::OnLogSent().Connect(
        [this](int32_t current, int32_t avg, int32_t best, int32_t worst) { Show(current, avg, best, worst); });
}

void FPSDisplay::OnDisable() { m_listen.Disconnect(); }

void FPSDisplay::OnDestroy() {
    // The connected lambda holds this object's pointer, so the connection must not outlive it.
    m_listen.Disconnect();
    if (Instance == this)
        Instance = nullptr;
}

void FPSDisplay::ClickButton() {
    if (FPSCounter::Instance)
        FPSCounter::Instance->Save();
}

// Build fills in the labels only after adding the component, hence the null checks.
void FPSDisplay::Show(int32_t current, int32_t avg, int32_t best, int32_t worst) {
    if (m_currentFPS)
        m_currentFPS->text = std::to_string(current);
    if (m_extraInfo)
        m_extraInfo->text =
            "Avg: " + std::to_string(avg) + "\nBest: " + std::to_string(best) + "\nWorst: " + std::to_string(worst);
}

} // namespace AdViews
