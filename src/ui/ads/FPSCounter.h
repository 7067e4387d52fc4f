#pragma once
// The frame-rate overlay for testers: FPSCounter measures the frame rate (smoothed), keeps the
// average, best and worst and an average per scene, and writes the per-scene averages to
// "fps_log.csv"; FPSDisplay shows the figures.

#include "engine/Component.h"
#include "engine/Signal.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace engine {
class Label;
class Node;
} // namespace engine

namespace AdViews {

struct SceneFPSInfo {
    int32_t m_frameAmount = 1;
    float m_AvgFPS = 0;
};

class FPSCounter : public engine::Component {
public:
    static FPSCounter* Instance;
    /// Current, average, best and worst rate, rounded (halves to even), every counted frame.
    static engine::Signal<int32_t, int32_t, int32_t, int32_t>& OnLogSent();
    /// The file Save() writes to, in the data folder.
    static constexpr const char* kFileName = "fps_log.csv";

    /// Creates the counter and its display on a node that survives scene loads.
    static FPSCounter& Create(engine::Node& persistentRoot);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    /// Counts one frame of `unscaledDeltaTime` seconds in the scene `scene`.
    void Count(double unscaledDeltaTime, const std::string& scene);
    /// Appends the per-scene averages to the log (the header only into a new file). False when
    /// the file cannot be written (logged).
    bool Save() const;
    static std::filesystem::path LogPath();

    float Current() const { return m_current; }
    float Best() const { return m_best; }
    float Worst() const { return m_worst; }
    float Average() const { return m_avg; }
    const std::map<std::string, SceneFPSInfo>& Scenes() const { return m_sceneFPSInfo; }

private:
    int32_t m_currentFrame = 1;
    float m_deltaTime = 0;
    std::map<std::string, SceneFPSInfo> m_sceneFPSInfo;
    bool m_counting = false;
    bool m_duplicate = false;
    float m_best = 0;
    float m_worst = 2147483648.0f;
    float m_avg = 0;
    float m_current = 0;
};

class FPSDisplay : public engine::Component {
public:
    static FPSDisplay* Instance;
    static FPSDisplay& Build(engine::Node& persistentRoot);

    engine::Label* m_currentFPS = nullptr;
    engine::Label* m_extraInfo = nullptr;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    /// The overlay's save button.
    void ClickButton();
    void Show(int32_t current, int32_t avg, int32_t best, int32_t worst);

private:
    engine::Connection m_listen;
    bool m_duplicate = false;
};

} // namespace AdViews
