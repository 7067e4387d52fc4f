/*
 * Runs the game loop: a frame turns elapsed time and queued input into component updates, then
 * routines, tweens, scene changes, deferred destruction and output. Components are registered in
 * creation order, walked by index during updates, and leave a null slot when destroyed, which is
 * squeezed out later, between walks. Flags on a component (awoken, started, notifiedActive,
 * failed, destroyed) decide which callbacks it may still get. The callbacks made here run inside a
 * guard that turns an exception into a log line, so a failing component is stopped while the frame
 * goes on.
 */
#include "engine/Engine.h"

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"
#include "engine/TweenManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace engine {

namespace {
Engine* g_current = nullptr;

// Returns false and fills `what` when fn throws; on success `what` keeps its old text, so read it
// only after a false result.
template <class Fn>
bool Guarded(Fn&& fn, std::string* what) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        *what = e.what();
    } catch (...) {
        *what = "unknown exception";
    }
    return false;
}
} // namespace

Engine::Engine(EngineConfig config)
    : m_targetFrameRate(config.targetFrameRate), m_displayRefreshRate(config.displayRefreshRate),
      m_mainThread(std::this_thread::get_id()), m_previous(g_current) {
    // Set before the subsystems are built, so Engine::Get() already answers while their
    // constructors run.
    g_current = this;
    m_routines = std::make_unique<RoutineScheduler>();
    m_tweens = std::make_unique<TweenManager>();
    m_scenes = std::make_unique<SceneManager>();
    if (config.nullAudio)
        m_audio = std::make_unique<NullAudioDevice>();
}

Engine::~Engine() {
    m_shuttingDown = true;
    m_scenes->Shutdown();
    m_routines->Clear();
    m_tweens->Clear();
    MainThread::Clear();
    // Freed explicitly because members die in reverse declaration order, which would destroy the
    // routines and tweens before the scenes, and DestroyNow uses both.
    m_scenes.reset();
    m_renderer.reset();
    m_measurer.reset();
    m_audio.reset();
    if (g_current == this)
        g_current = m_previous;
}

Engine& Engine::Get() {
    // The abort is unconditional, so it also fires in builds where assert is compiled out; TryGet
    // returns null instead.
    if (!g_current) {
        std::fprintf(stderr, "engine::Engine::Get() called with no engine alive\n");
        std::abort();
    }
    return *g_current;
}

Engine* Engine::TryGet() { return g_current; }

void Engine::Frame(double realDt) {
    if (m_inFrame) {
        Log().error("Engine::Frame called from inside a frame; ignored");
        return;
    }
    // The negated comparison catches NaN as well as negatives, since any comparison with NaN is
    // false; infinity passes it and is caught by isfinite.
    if (!(realDt >= 0.0) || !std::isfinite(realDt))
        realDt = 0.0;
    m_inFrame = true;
    m_clocks.Advance(realDt);
    m_input.Process();
    MainThread::Drain();
    RunUpdates();
    m_routines->Step();
    m_tweens->Step(m_clocks.deltaTime, m_clocks.unscaledDeltaTime);
    m_scenes->Step();
    DestroyPending();
    m_scenes->ReleaseRetired();
    // Compaction moves slots, so it waits until RunUpdates is done with its indexes. With 100
    // slots it runs once fewer than 50 are live; lists of 64 or fewer keep their null slots.
    if (m_components.size() > 64 && m_liveWalked < m_components.size() / 2)
        CompactComponents();
    if (m_renderer) {
        // A renderer that takes no draw list still needs the nodes laid out, so layout runs on its
        // own and Render gets an empty list.
        if (m_renderer->WantsDrawList()) {
            BuildDrawList(m_drawList);
        } else {
            m_drawList.Clear();
            LayOutDrawnLists();
        }
        std::string what;
        if (!Guarded([&] { m_renderer->Render(m_drawList); }, &what))
            Log().error("The renderer threw: {}", what);
    }
    if (m_audio) {
        std::string what;
        if (!Guarded([&] { m_audio->Update(realDt); }, &what))
            Log().error("The audio device threw: {}", what);
    }
    m_inFrame = false;
}

void Engine::SetRenderer(std::unique_ptr<Renderer> renderer) {
    m_renderer = std::move(renderer);
    // MeasureText falls back to the renderer, so sizes measured through the old one may no longer
    // hold.
    ++m_metricsVersion;
}

void Engine::SetTextMeasurer(std::unique_ptr<TextMeasurer> measurer) {
    m_measurer = std::move(measurer);
    ++m_metricsVersion;
}
void Engine::SetAudioDevice(std::unique_ptr<AudioDevice> device) { m_audio = std::move(device); }

void Engine::RequestQuit() {
    if (m_quit)
        return;
    // Set before the signal goes out, so a listener that calls RequestQuit again returns at once
    // and onQuit is emitted a single time.
    m_quit = true;
    onQuit.Emit();
}

void Engine::SetTargetFrameRate(int fps) { m_targetFrameRate = fps; }
void Engine::SetDisplayRefreshRate(int hz) { m_displayRefreshRate = hz > 0 ? hz : 60; }

void Engine::SetScreenSleep(bool allowSleep) {
    if (m_screenSleep == allowSleep)
        return;
    m_screenSleep = allowSleep;
    onScreenSleepChanged.Emit(allowSleep);
}

Vec2 Engine::MeasureText(std::string_view text, float fontSize, bool bold, float wrapWidth) {
    if (m_measurer)
        return m_measurer->MeasureText(text, fontSize, bold, wrapWidth);
    if (m_renderer)
        return m_renderer->MeasureText(text, fontSize, bold, wrapWidth);
    return EstimateTextSize(text, fontSize, bold, wrapWidth);
}

void Engine::BuildDrawList(DrawList& out) {
    out.Clear();
    out.safeArea = m_safeArea;
    // The engine:: prefix reaches the free function; without it the member of the same name would
    // hide it.
    engine::BuildDrawList(m_scenes->ActiveScene().Root(), out);
    engine::BuildDrawList(m_scenes->PersistentScene().Root(), out);
}

void Engine::LayOutDrawnLists() {
    engine::LayOutDrawnLists(m_scenes->ActiveScene().Root(), m_scenes->PersistentScene().Root());
}

std::size_t Engine::ComponentCount() const { return m_liveComponents; }

// A component outside the update walk still gets a serial and is counted as live; m_registryIndex
// is set only for walked ones. DestroyNow sorts by the serial.
void Engine::RegisterComponent(Component& component) {
    component.m_serial = m_nextSerial++;
    component.m_registered = true;
    ++m_liveComponents;
    if (!component.m_walked)
        return;
    component.m_registryIndex = m_components.size();
    m_components.push_back(&component);
    ++m_liveWalked;
}

// Safe to repeat: the registered flag keeps the counts from dropping twice. The slot is nulled,
// not erased, so the indexes of other components and of a running walk stay valid.
void Engine::UnregisterComponent(Component& component) {
    if (!component.m_registered)
        return;
    component.m_registered = false;
    --m_liveComponents;
    std::size_t i = component.m_registryIndex;
    if (component.m_walked && i < m_components.size() && m_components[i] == &component) {
        m_components[i] = nullptr;
        --m_liveWalked;
    }
}

// Erasing keeps the order, so updates still follow creation order. Indexes are rewritten because
// UnregisterComponent finds a slot through them: [A, null, B] becomes [A, B] and B goes from 2 to
// 1.
void Engine::CompactComponents() {
    std::erase(m_components, nullptr);
    for (std::size_t i = 0; i < m_components.size(); ++i)
        m_components[i]->m_registryIndex = i;
}

// Stops a component without destroying it: m_failed shuts it out of RunUpdates and
// RefreshActivity, and clearing m_notifiedActive means DestroyNow sends no OnDisable. It stays
// registered, and OnDestroy still comes if it was awoken.
void Engine::ReportFailure(Component& component, const char* phase, const char* what) {
    component.m_failed = true;
    component.m_notifiedActive = false;
    Log().error("{} of a component on '{}' threw; the component is stopped: {}", phase,
                component.m_node ? component.m_node->Name() : std::string(), what);
}

void Engine::Awaken(Component& component) {
    if (component.m_awoken || component.m_destroyed)
        return;
    // Set before the call, so a nested Awaken cannot run Awake twice. It stays set if Awake
    // throws.
    component.m_awoken = true;
    std::string what;
    if (!Guarded([&] { component.Awake(); }, &what)) {
        ReportFailure(component, "Awake", what.c_str());
        return;
    }
    RefreshActivity(component);
}

// Compares the wanted state with the last one announced, so repeated calls without a change send
// nothing. Components that are not awoken, failed or destroyed are left alone.
void Engine::RefreshActivity(Component& component) {
    if (!component.m_awoken || component.m_destroyed || component.m_failed)
        return;
    bool want = component.IsActiveAndEnabled();
    if (want == component.m_notifiedActive)
        return;
    // Recorded before the callback, so a nested refresh compares against the new state and does
    // not announce it again.
    component.m_notifiedActive = want;
    std::string what;
    if (!Guarded([&] { want ? component.OnEnable() : component.OnDisable(); }, &what))
        ReportFailure(component, want ? "OnEnable" : "OnDisable", what.c_str());
}

void Engine::RunUpdates() {
    // Components added during the walk start next frame: stop at the last one present now.
    const std::size_t count = m_components.size();
    std::string what;
    // Walks by index because a callback may register components, and the push_back can reallocate
    // the vector.
    for (std::size_t i = 0; i < count; ++i) {
        Component* c = m_components[i];
        if (!c || c->m_failed)
            continue;
        RefreshActivity(*c); // picks up direct writes to `enabled`
        if (!c->m_notifiedActive)
            continue;
        if (!c->m_started) {
            // Start runs once in a component's life: if it disables itself there, a later enable
            // goes straight to Update.
            c->m_started = true;
            if (!Guarded([&] { c->Start(); }, &what)) {
                ReportFailure(*c, "Start", what.c_str());
                continue;
            }
            // Start may have destroyed or disabled the component; a destroyed one shows as a null
            // slot.
            if (!m_components[i] || !c->IsActiveAndEnabled())
                continue;
        }
        if (!Guarded([&] { c->Update(); }, &what))
            ReportFailure(*c, "Update", what.c_str());
    }
}

void Engine::QueueDestroy(Node& node) { m_destroyQueue.push_back(node.Ref()); }

void Engine::DestroyPending() {
    // OnDestroy may destroy more nodes; a few passes settle it.
    for (int pass = 0; pass < 16 && !m_destroyQueue.empty(); ++pass) {
        // Callbacks that queue more nodes must not append to the vector being iterated, so the
        // batch is moved out. New entries go to the next pass, and what remains after 16 passes
        // waits for the next call.
        auto queue = std::move(m_destroyQueue);
        m_destroyQueue.clear();
        for (auto& ref : queue)
            if (Node* node = ref.Get())
                DestroyNow(*node);
    }
}

// Tears a subtree down in phases: mark the nodes, disable all active components, then destroy
// them, drop tweens and input state, and finally free the nodes. OnDisable has thus run across the
// subtree before the first OnDestroy.
void Engine::DestroyNow(Node& node) {
    // Collect the subtree first: callbacks may change it.
    std::vector<NodeRef> nodes;
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->m_pendingDestroy = true;
        nodes.push_back(n->Ref());
        // Pushed in reverse so that the first child is popped first, giving parent-before-child,
        // left-to-right order.
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    std::vector<Component*> components;
    for (auto& ref : nodes)
        if (Node* n = ref.Get())
            for (auto& c : n->m_components)
                components.push_back(c.get());
    // Callbacks follow creation order, not tree position: a child's component with serial 3 goes
    // before its parent's with serial 7.
    std::sort(components.begin(), components.end(),
              [](Component* a, Component* b) { return a->m_serial < b->m_serial; });

    std::string what;
    for (Component* c : components) {
        if (c->m_notifiedActive) {
            c->m_notifiedActive = false;
            if (!Guarded([&] { c->OnDisable(); }, &what))
                Log().error("OnDisable on '{}' threw: {}", c->m_node->Name(), what);
        }
    }
    for (Component* c : components) {
        m_routines->StopAll(*c);
        // A component that was never awoken gets no OnDestroy.
        if (c->m_awoken && !Guarded([&] { c->OnDestroy(); }, &what))
            Log().error("OnDestroy on '{}' threw: {}", c->m_node->Name(), what);
        c->m_destroyed = true;
        c->m_listens.clear();
        UnregisterComponent(*c);
        // The scene's waiting list holds raw pointers, so the entry must go before the component
        // is freed.
        if (Scene* scene = c->m_node->GetScene())
            std::erase(scene->m_pendingAwake, c);
    }
    for (auto& ref : nodes) {
        if (Node* n = ref.Get()) {
            m_tweens->KillAll(*n, false);
            m_input.Forget(*n);
        }
    }
    if (Node* parent = node.m_parent) {
        auto& siblings = parent->m_children;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == &node; });
        if (it != siblings.end()) {
            // Ownership is taken out before the erase, so the node's destructor runs when the
            // parent's child list no longer contains it.
            std::unique_ptr<Node> dying = std::move(*it);
            siblings.erase(it);
            dying.reset();
        }
    } else {
        // A scene root: its scene frees it; empty it now.
        node.m_components.clear();
        node.m_children.clear();
        // The walk above marked the root too, but it lives on, so the mark is removed.
        node.m_pendingDestroy = false;
    }
}

} // namespace engine
