#pragma once
// Engine: owns the clocks, input, scenes, routines, tweens, renderer and audio device, and runs
// one frame at a time. One engine per process is current (Engine::Get()).

#include "engine/AudioDevice.h"
#include "engine/Input.h"
#include "engine/Renderer.h"
#include "engine/SceneManager.h"
#include "engine/Signal.h"
#include "engine/Time.h"
#include "engine/Types.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace engine {

class Component;
class RoutineScheduler;
class TweenManager;

struct EngineConfig {
    int targetFrameRate = 60;
    int displayRefreshRate = 60;
    /// Installs a NullAudioDevice until another device is set.
    bool nullAudio = true;
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// The current engine (the most recently created one still alive). Asserts when none.
    static Engine& Get();
    static Engine* TryGet();

    /// One frame, in this order: clocks → input → main-thread queue → Update() of active
    /// components in creation order → routines whose wait is over, in start order → tweens →
    /// scene activation step → late destroy → render → audio bookkeeping.
    /// A negative or not-a-number realDt counts as 0.
    void Frame(double realDt);
    bool InFrame() const { return m_inFrame; }

    void SetRenderer(std::unique_ptr<Renderer> renderer);
    Renderer* GetRenderer() const { return m_renderer.get(); }
    void SetAudioDevice(std::unique_ptr<AudioDevice> device);
    AudioDevice* GetAudioDevice() const { return m_audio.get(); }

    SceneManager& Scenes() { return *m_scenes; }
    Input& GetInput() { return m_input; }
    Clocks& GetClocks() { return m_clocks; }
    const Clocks& GetClocks() const { return m_clocks; }

    void RequestQuit();
    bool QuitRequested() const { return m_quit; }
    Signal<> onQuit;

    /// The part of the design rect not covered by notches or system bars.
    void SetSafeArea(Rect area) { m_safeArea = area; }
    Rect SafeArea() const { return m_safeArea; }

    void SetTargetFrameRate(int fps);
    int TargetFrameRate() const { return m_targetFrameRate; }
    /// Set by the platform from the display mode (60 when unknown).
    void SetDisplayRefreshRate(int hz);
    int DisplayRefreshRate() const { return m_displayRefreshRate; }
    /// false keeps the screen on; the SDL layer applies it (onScreenSleepChanged).
    void SetScreenSleep(bool allowSleep);
    bool ScreenSleepAllowed() const { return m_screenSleep; }
    Signal<bool> onScreenSleepChanged;

    /// Text size through the measurer, else the renderer, else the estimate.
    Vec2 MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth = 0.0f);
    /// The fonts' metrics for every run, drawn or not (see engine/sdl's CreateFontMeasurer).
    void SetTextMeasurer(std::unique_ptr<TextMeasurer> measurer);
    /// Changes whenever what MeasureText answers may change (a measurer or renderer set).
    std::uint64_t MetricsVersion() const { return m_metricsVersion; }
    /// Builds the frame's draw list (active scene, then the persistent scene on top).
    void BuildDrawList(DrawList& out);
    /// The list last handed to the renderer (empty when it wants none).
    const DrawList& LastDrawList() const { return m_drawList; }

    RoutineScheduler& Routines() { return *m_routines; }
    TweenManager& GetTweens() { return *m_tweens; }
    std::thread::id MainThreadId() const { return m_mainThread; }

    /// Number of live components (registered, not yet destroyed).
    std::size_t ComponentCount() const;

private:
    friend class Node;
    friend class Component;
    friend class SceneManager;
    friend class Scene;

    void RegisterComponent(Component& component);
    void UnregisterComponent(Component& component);
    void CompactComponents();
    void LayOutDrawnLists();
    /// Tells a component OnEnable/OnDisable when its effective state changed.
    void RefreshActivity(Component& component);
    void Awaken(Component& component);
    void RunUpdates();
    void QueueDestroy(Node& node);
    void DestroyPending();
    void DestroyNow(Node& node);
    void ReportFailure(Component& component, const char* phase, const char* what);

    Clocks m_clocks;
    Input m_input;
    std::unique_ptr<SceneManager> m_scenes;
    std::unique_ptr<RoutineScheduler> m_routines;
    std::unique_ptr<TweenManager> m_tweens;
    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<TextMeasurer> m_measurer;
    std::uint64_t m_metricsVersion = 1;
    std::unique_ptr<AudioDevice> m_audio;
    // The components the update walk visits, in creation order; nullptr where destroyed.
    // Widgets with no Start/Update/OnEnable/OnDisable of their own are not in it.
    std::vector<Component*> m_components;
    std::size_t m_liveWalked = 0;
    std::size_t m_liveComponents = 0;
    std::uint64_t m_nextSerial = 1;
    std::vector<NodeRef> m_destroyQueue;
    DrawList m_drawList;
    Rect m_safeArea{0, 0, kDesignSize.x, kDesignSize.y};
    int m_targetFrameRate = 60;
    int m_displayRefreshRate = 60;
    bool m_screenSleep = true;
    bool m_quit = false;
    bool m_inFrame = false;
    bool m_shuttingDown = false;
    std::thread::id m_mainThread;
    Engine* m_previous = nullptr;
};

} // namespace engine
