#pragma once
// Node: one element of the scene tree. A parent owns its children and components; draw order is
// sibling order (later on top).

#include "engine/Component.h"
#include "engine/NodeRef.h"
#include "engine/Types.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class Scene;

/// A 2D affine transform: world = (a c tx; b d ty) * local.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine operator*(const Affine& o) const;
    /// The inverse; false in `ok` when the transform is degenerate (a zero scale).
    Affine Inverse(bool* ok = nullptr) const;
    static Affine Make(Vec2 translation, float rotationDegrees, Vec2 scale);
};

class Node {
public:
    explicit Node(std::string name);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // Transform. `position` is the offset, in design pixels (y down), from the parent's anchor
    // point to this node's pivot; a node without a parent places its pivot at `position`.
    Vec2 position{0.0f, 0.0f};
    Vec2 size{100.0f, 100.0f};
    Vec2 scale{1.0f, 1.0f};
    float rotation = 0.0f;   // degrees, clockwise on screen
    Vec2 anchor{0.5f, 0.5f}; // 0..1 within the parent's rect
    Vec2 pivot{0.5f, 0.5f};  // 0..1 within the own rect

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // Tree.
    Node& AddChild(std::string name);
    Node* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<Node>>& Children() const { return m_children; }
    std::size_t ChildCount() const { return m_children.size(); }
    Node* ChildAt(std::size_t index) const { return index < m_children.size() ? m_children[index].get() : nullptr; }
    /// The first direct child with that name.
    Node* FindChild(std::string_view name) const;
    /// A descendant by a "a/b/c" path of child names, relative to this node.
    Node* Find(std::string_view path) const;
    /// Moves this node under `newParent` (at `index`, or last). Refused (logged) for a scene
    /// root, or when `newParent` is this node or one of its descendants.
    bool SetParent(Node& newParent, int index = -1);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    void SetSiblingIndex(int index);
    int SiblingIndex() const;
    bool IsAncestorOf(const Node& other) const;

    // Activity.
    void SetActive(bool active);
    bool IsActiveSelf() const { return m_activeSelf; }
    bool IsActiveInHierarchy() const { return m_activeInHierarchy; }

    /// Marks this node and its subtree for destruction at the end of the frame: components get
    /// OnDisable/OnDestroy, their routines and the node's tweens stop, then memory is freed.
    void Destroy();
    bool IsPendingDestroy() const { return m_pendingDestroy; }
    NodeRef Ref() const { return NodeRef(m_anchor); }

    // Components.
    template <class T, class... A>
    T& AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *owned;
        static_cast<Component&>(ref).m_type = &detail::kComponentType<T>;
        static_cast<Component&>(ref).m_walked = detail::NeedsUpdateWalk<T>();
        AttachComponent(std::move(owned));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : m_components)
            if (auto* t = c->template As<T>())
                return t;
        return nullptr;
    }
    /// The first component of type T on this node or its descendants (depth first).
    template <class T>
    T* GetComponentInChildren() const {
        if (auto* t = GetComponent<T>())
            return t;
        for (auto& child : m_children)
            if (auto* t = child->GetComponentInChildren<T>())
                return t;
        return nullptr;
    }
    /// The first component of type T on this node or its ancestors.
    template <class T>
    T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->m_parent)
            if (auto* t = n->GetComponent<T>())
                return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }

    // Placement in design space (rotation and scale of every ancestor included).
    /// Local space of this node: origin at the pivot, the rect spans
    /// [-pivot*size, (1-pivot)*size].
    Affine LocalToWorldMatrix() const;
    /// This node's placement within its parent's local space.
    Affine LocalToParentMatrix() const;
    Vec2 LocalToWorld(Vec2 local) const { return LocalToWorldMatrix().Apply(local); }
    Vec2 WorldToLocal(Vec2 world) const;
    /// The own rect in local space.
    Rect LocalRect() const { return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y}; }
    /// The axis-aligned bounds of the node's rect in design space.
    Rect WorldRect() const;
    /// The design-space point at the centre of the node's rect.
    Vec2 WorldCenter() const;
    /// True when the design-space point falls inside the rect (through the inverse transform).
    bool ContainsWorldPoint(Vec2 world) const;
    /// Places the pivot at a design-space point (keeps the parent).
    void SetWorldPosition(Vec2 world);

    /// The scene this node belongs to (nullptr while detached).
    Scene* GetScene() const { return m_scene; }

private:
    friend class Engine;
    friend class Scene;
    friend class SceneManager;
    friend class Component;

    void AttachComponent(std::unique_ptr<Component> component);
    void SetSceneRecursive(Scene* scene);
    void OnHierarchyActivityChanged();
    void RefreshActiveInHierarchy();

    std::string m_name;
    Node* m_parent = nullptr;
    Scene* m_scene = nullptr;
    std::vector<std::unique_ptr<Node>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    std::shared_ptr<detail::NodeAnchor> m_anchor;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = true; // m_activeSelf of this node and every ancestor, kept on change
    bool m_pendingDestroy = false;
    bool m_isSceneRoot = false;
};

} // namespace engine
