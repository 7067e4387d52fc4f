#pragma once
// Scenes: named builders, background loading with held activation, objects that survive loads.

#include "engine/Node.h"
#include "engine/Signal.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;

/// One scene: a root node filling the 720×1280 design rect.
class Scene {
public:
    explicit Scene(std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return m_name; }
    Node& Root() { return *m_root; }
    const Node& Root() const { return *m_root; }
    Node* Find(std::string_view path) const { return m_root->Find(path); }
    /// A live scene updates and draws; a scene being loaded is not live until activated.
    bool IsLive() const { return m_live; }

private:
    friend class SceneManager;
    friend class Node;
    friend class Engine;

    std::string m_name;
    std::unique_ptr<Node> m_root;
    bool m_live = false;
    std::vector<Component*> m_pendingAwake; // added while loading; woken on activation
};

/// A background scene load.
class AsyncOperation {
public:
    /// 0 when asked, 0.9 once built and waiting for activation, 1 when active.
    float progress() const { return m_progress; }
    bool isDone() const { return m_done; }
    /// While false the built scene waits at 0.9.
    bool allowSceneActivation = true;
    const std::string& SceneName() const { return m_name; }
    /// Raised once when the scene has been activated.
    Signal<> completed;

private:
    friend class SceneManager;
    std::string m_name;
    float m_progress = 0.0f;
    bool m_done = false;
    bool m_immediate = false; // LoadScene: build and activate in one step
    std::uint64_t m_builtFrame = 0;
    std::unique_ptr<Scene> m_scene;
};

class SceneManager {
public:
    SceneManager();
    ~SceneManager();

    using Builder = std::function<void(Scene&)>;
    void Register(std::string name, Builder build);
    bool IsRegistered(std::string_view name) const;

    /// Builds the scene at the next scene step (progress 0.9); activates it at a later step once
    /// allowSceneActivation is true. Loads run one after another. Unknown name: logged, nullptr.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
    /// Builds and activates at once when called outside a frame, else at this frame's scene step.
    /// False (logged) for an unknown name.
    bool LoadScene(const std::string& name);

    Scene& ActiveScene() { return *m_active; }
    /// The scene of the objects that survive scene loads.
    Scene& PersistentScene() { return *m_persistent; }
    /// Moves a node (with its subtree) to the persistent scene so that loads leave it alone.
    static void DontDestroyOnLoad(Node& node);
    /// A node by path in the active scene, then in the persistent one.
    Node* FindNode(std::string_view path) const;
    bool IsLoading() const { return !m_ops.empty(); }

    Signal<Scene&> sceneLoaded;
    Signal<Scene&, Scene&> activeSceneChanged;

    /// The engine's scene activation step.
    void Step();
    /// Frees scenes replaced this frame (after their nodes were destroyed).
    void ReleaseRetired();
    /// Destroys every scene (engine shutdown).
    void Shutdown();

private:
    void Build(AsyncOperation& op);
    void Activate(AsyncOperation& op);

    std::map<std::string, Builder, std::less<>> m_builders;
    std::unique_ptr<Scene> m_activeOwned;
    Scene* m_active = nullptr;
    std::unique_ptr<Scene> m_persistent;
    std::deque<std::shared_ptr<AsyncOperation>> m_ops;
    std::vector<std::unique_ptr<Scene>> m_retired;
};

} // namespace engine
