/*
 * Owns the active scene and the persistent one, and replaces the active scene through a queue of
 * loads. Step works on the front operation: it builds the new scene apart from the live ones, then
 * activates it in the same step for LoadScene, or on a later frame for LoadSceneAsync. Activation
 * queues the old root for destruction and parks its scene in m_retired, so ReleaseRetired must
 * follow the engine's DestroyPending.
 */
#include "engine/SceneManager.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/RoutineScheduler.h"

namespace engine {

Scene::Scene(std::string name) : m_name(std::move(name)), m_root(std::make_unique<Node>("")) {
    m_root->m_isSceneRoot = true;
    m_root->m_scene = this;
    m_root->size = kDesignSize;
    // Half the design size puts the root at the middle of the rect: (360, 640) for 720×1280.
    m_root->position = kDesignSize * 0.5f;
}

Scene::~Scene() {
    if (!m_root)
        return;
    Engine* engine = Engine::TryGet();
    // A root that still has components or children is taken down through the engine, as when a
    // built scene is dropped without being activated. A bare root is simply freed with the scene.
    if (engine && (!m_root->m_components.empty() || !m_root->m_children.empty()))
        engine->DestroyNow(*m_root);
}

// Starts with an empty, unnamed live scene, so ActiveScene has something to return before the
// first load.
SceneManager::SceneManager()
    : m_activeOwned(std::make_unique<Scene>("")), m_persistent(std::make_unique<Scene>("DontDestroyOnLoad")) {
    m_active = m_activeOwned.get();
    m_active->m_live = true;
    m_persistent->m_live = true;
}

SceneManager::~SceneManager() { Shutdown(); }

// Registering a name again replaces its builder.
void SceneManager::Register(std::string name, Builder build) { m_builders[std::move(name)] = std::move(build); }

bool SceneManager::IsRegistered(std::string_view name) const { return m_builders.find(name) != m_builders.end(); }

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
    if (!IsRegistered(name)) {
        Log().error("Scene '{}' is not registered; nothing loaded", name);
        return nullptr;
    }
    auto op = std::make_shared<AsyncOperation>();
    op->m_name = name;
    // The queue shares ownership, so the load goes on even if the caller drops the returned
    // pointer.
    m_ops.push_back(op);
    return op;
}

bool SceneManager::LoadScene(const std::string& name) {
    if (!IsRegistered(name)) {
        Log().error("Scene '{}' is not registered; nothing loaded", name);
        return false;
    }
    auto op = std::make_shared<AsyncOperation>();
    op->m_name = name;
    op->m_immediate = true;
    Engine* engine = Engine::TryGet();
    // Inside a routine the old scene's nodes (maybe the routine's owner) must outlive the call.
    if (engine && !engine->InFrame() && !engine->Routines().Busy()) {
        Build(*op);
        Activate(*op);
        // The order matters: the queued old root belongs to a scene in m_retired, so its nodes
        // must be destroyed before that scene is freed.
        engine->DestroyPending();
        ReleaseRetired();
        return true;
    }
    // Goes ahead of waiting background loads: with A and B queued, loading C gives C, A, B.
    m_ops.push_front(op);
    return true;
}

void SceneManager::Step() {
    if (m_ops.empty())
        return;
    // A shared copy, because pop_front below drops the queue's reference while Activate still uses
    // the operation.
    std::shared_ptr<AsyncOperation> op = m_ops.front();
    Engine* engine = Engine::TryGet();
    std::uint64_t frame = engine ? engine->GetClocks().frameCount : 0;
    if (!op->m_scene) {
        Build(*op);
        op->m_builtFrame = frame;
        if (!op->m_immediate)
            return; // at least one frame is drawn at 0.9 before activation
    }
    // A background load built in frame 100 can activate in frame 101 at the earliest. While
    // allowSceneActivation is false it stays at the front and holds back the loads behind it.
    if (op->m_immediate || (op->allowSceneActivation && frame > op->m_builtFrame)) {
        // Removed before activation, so a listener that calls LoadScene adds to a queue that no
        // longer holds this operation.
        m_ops.pop_front();
        Activate(*op);
    }
}

void SceneManager::Build(AsyncOperation& op) {
    op.m_scene = std::make_unique<Scene>(op.m_name);
    auto it = m_builders.find(op.m_name);
    // A registered but empty builder yields an empty scene instead of a bad_function_call.
    if (it != m_builders.end() && it->second) {
        try {
            it->second(*op.m_scene);
        } catch (const std::exception& e) {
            Log().error("Building scene '{}' threw; it opens as far as it was built: {}", op.m_name, e.what());
        } catch (...) {
            Log().error("Building scene '{}' threw; it opens as far as it was built", op.m_name);
        }
    }
    op.m_progress = 0.9f;
}

void SceneManager::Activate(AsyncOperation& op) {
    Engine* engine = Engine::TryGet();
    std::unique_ptr<Scene> old = std::move(m_activeOwned);
    m_activeOwned = std::move(op.m_scene);
    m_active = m_activeOwned.get();
    // Stays valid after the move into m_retired, since only the pointer moves; the
    // activeSceneChanged listeners receive this reference.
    Scene& oldScene = *old;
    oldScene.m_live = false;
    if (engine)
        engine->QueueDestroy(oldScene.Root());
    m_retired.push_back(std::move(old));

    Scene& scene = *m_active;
    scene.m_live = true;
    // Taken into a local list, so nothing that happens during Awaken can change the vector being
    // looped over.
    std::vector<Component*> pending = std::move(scene.m_pendingAwake);
    scene.m_pendingAwake.clear();
    if (engine)
        for (Component* c : pending)
            engine->Awaken(*c);

    // Set before the signals go out, so listeners already see the operation as done.
    op.m_progress = 1.0f;
    op.m_done = true;
    // Listeners are game code; a throwing one must not break the frame or the other notices.
    auto notify = [&](const char* what, auto&& emit) {
        // A throw ends this signal's Emit and skips its remaining callbacks, but the next notify
        // still runs.
        try {
            emit();
        } catch (const std::exception& e) {
            Log().error("A {} listener threw: {}", what, e.what());
        } catch (...) {
            Log().error("A {} listener threw an unknown exception", what);
        }
    };
    notify("sceneLoaded", [&] { sceneLoaded.Emit(scene); });
    notify("activeSceneChanged", [&] { activeSceneChanged.Emit(oldScene, scene); });
    notify("scene completion", [&] { op.completed.Emit(); });
}

void SceneManager::ReleaseRetired() { m_retired.clear(); }

void SceneManager::DontDestroyOnLoad(Node& node) {
    Engine* engine = Engine::TryGet();
    if (!engine)
        return;
    Scene& persistent = engine->Scenes().PersistentScene();
    // Only a direct child of the persistent root is left as it is; a node deeper in that scene is
    // still moved up to the root.
    if (node.GetScene() == &persistent && node.GetParent() == &persistent.Root())
        return;
    if (!node.GetParent()) {
        Log().error("A scene root cannot survive scene loads; move its children instead");
        return;
    }
    node.SetParent(persistent.Root());
}

Node* SceneManager::FindNode(std::string_view path) const {
    if (Node* n = m_active->Find(path))
        return n;
    return m_persistent ? m_persistent->Find(path) : nullptr;
}

void SceneManager::Shutdown() {
    Engine* engine = Engine::TryGet();
    if (engine)
        engine->DestroyPending();
    // Reset explicitly because callers may still hold the operation, which would keep its
    // unactivated scene alive past the clear().
    for (auto& op : m_ops)
        op->m_scene.reset();
    m_ops.clear();
    m_retired.clear();
    if (m_activeOwned && engine)
        engine->DestroyNow(m_activeOwned->Root());
    if (m_persistent && engine)
        engine->DestroyNow(m_persistent->Root());
    if (engine)
        engine->DestroyPending();
}

} // namespace engine
