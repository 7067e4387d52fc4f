/*
 * Keeps the scene tree consistent and turns each node's placement fields into matrices. Parents
 * own children, while the scene, the effective activity and the destroy mark are stored per node,
 * so moving, activating or destroying a node walks its subtree to update them. Activity flags are
 * settled for the whole subtree before the engine is told, because component callbacks may read or
 * change the tree. Matrices are not cached: a query multiplies up the parent chain from the
 * current field values.
 */
#include "engine/Node.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/RoutineScheduler.h"
#include "engine/SceneManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

// The product applies `o` first and this transform second, so parent * child takes child-local
// points into the space around the parent.
Affine Affine::operator*(const Affine& o) const {
    Affine r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.tx = a * o.tx + c * o.ty + tx;
    r.ty = b * o.tx + d * o.ty + ty;
    return r;
}

Affine Affine::Inverse(bool* ok) const {
    double det = static_cast<double>(a) * d - static_cast<double>(b) * c;
    if (std::abs(det) < 1e-12 || !std::isfinite(det)) {
        if (ok)
            *ok = false;
        // A degenerate transform yields the identity, so callers that pass no `ok` get their point
        // back unchanged.
        return {};
    }
    if (ok)
        *ok = true;
    Affine r;
    r.a = static_cast<float>(d / det);
    r.b = static_cast<float>(-b / det);
    r.c = static_cast<float>(-c / det);
    r.d = static_cast<float>(a / det);
    // Undoes the translation through the already inverted linear part. With scale 2 and tx 10, r.a
    // is 0.5 and r.tx is -5, so world x 30 maps back to 10.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
}

Affine Affine::Make(Vec2 translation, float rotationDegrees, Vec2 scale) {
    Affine m;
    if (rotationDegrees == 0.0f) {
        m.a = scale.x;
        m.d = scale.y;
    } else {
        double rad = static_cast<double>(rotationDegrees) * std::numbers::pi / 180.0;
        float cs = static_cast<float>(std::cos(rad));
        float sn = static_cast<float>(std::sin(rad));
        m.a = cs * scale.x;
        m.b = sn * scale.x;
        m.c = -sn * scale.y;
        m.d = cs * scale.y;
    }
    m.tx = translation.x;
    m.ty = translation.y;
    return m;
}

Node::Node(std::string name) : m_name(std::move(name)), m_anchor(std::make_shared<detail::NodeAnchor>()) {
    m_anchor->node = this;
}

Node::~Node() {
    // Cleared first, so code run while the components are torn down already finds no node behind
    // the shared anchor.
    m_anchor->node = nullptr;
    // Components go before children, as they may reach into them while being torn down.
    m_components.clear();
    m_children.clear();
}

Node* NodeRef::GetLive() const {
    Node* node = Get();
    return node && !node->IsPendingDestroy() ? node : nullptr;
}

Node& Node::AddChild(std::string name) {
    auto child = std::make_unique<Node>(std::move(name));
    child->m_parent = this;
    child->m_scene = m_scene;
    // A child added to a node already marked for destruction is freed along with it, so it must
    // carry the mark too.
    child->m_pendingDestroy = m_pendingDestroy;
    child->m_activeInHierarchy = m_activeInHierarchy;
    Node& ref = *child;
    m_children.push_back(std::move(child));
    return ref;
}

Node* Node::FindChild(std::string_view name) const {
    for (auto& child : m_children)
        if (child->m_name == name)
            return child.get();
    return nullptr;
}

// Empty parts are skipped, so "/a//b" equals "a/b" and an empty path gives this node. Each step
// takes the first child of that name and never backtracks to a later sibling with the same name.
Node* Node::Find(std::string_view path) const {
    const Node* current = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty())
            continue;
        current = current->FindChild(part);
        if (!current)
            return nullptr;
    }
    return const_cast<Node*>(current);
}

bool Node::IsAncestorOf(const Node& other) const {
    for (const Node* n = other.m_parent; n; n = n->m_parent)
        if (n == this)
            return true;
    return false;
}

bool Node::SetParent(Node& newParent, int index) {
    if (m_isSceneRoot || !m_parent) {
        Log().error("Node '{}' is a scene root and cannot be moved", m_name);
        return false;
    }
    // Such a move would make the node own itself through a cycle cut off from the tree.
    if (&newParent == this || IsAncestorOf(newParent)) {
        Log().error("Node '{}' cannot be moved under itself", m_name);
        return false;
    }
    bool wasActive = IsActiveInHierarchy();
    auto& siblings = m_parent->m_children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](auto& c) { return c.get() == this; });
    std::unique_ptr<Node> self = std::move(*it);
    siblings.erase(it);
    auto& target = newParent.m_children;
    // The index counts siblings after this node was taken out. Within one parent holding A, B, C,
    // moving A to index 1 gives B, A, C; a negative or too large index appends.
    std::size_t at = (index < 0 || static_cast<std::size_t>(index) > target.size()) ? target.size()
                                                                                    : static_cast<std::size_t>(index);
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), std::move(self));
    m_parent = &newParent;
    // Must precede the scene change, whose Awake and OnEnable callbacks may read the new activity.
    RefreshActiveInHierarchy();
    if (m_scene != newParent.m_scene)
        SetSceneRecursive(newParent.m_scene);
    if (wasActive != IsActiveInHierarchy())
        OnHierarchyActivityChanged();
    return true;
}

void Node::SetSceneRecursive(Scene* scene) {
    Scene* old = m_scene;
    m_scene = scene;
    Engine* engine = Engine::TryGet();
    // Indexes, not iterators: Awake and OnEnable may add components or children here.
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component* c = m_components[i].get();
        // The pending list holds raw pointers; a component left there would still be listed by a
        // scene it no longer belongs to.
        if (old)
            std::erase(old->m_pendingAwake, c);
        if (engine && !c->m_awoken) {
            if (scene && scene->IsLive())
                engine->Awaken(*c);
            else if (scene)
                scene->m_pendingAwake.push_back(c);
        } else if (engine) {
            engine->RefreshActivity(*c);
        }
    }
    // Children already in the new scene are skipped: one added by a callback above took m_scene
    // from its parent in AddChild.
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->m_scene != scene)
            m_children[i]->SetSceneRecursive(scene);
}

int Node::SiblingIndex() const {
    if (!m_parent)
        return 0;
    auto& s = m_parent->m_children;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].get() == this)
            return static_cast<int>(i);
    return 0;
}

void Node::SetSiblingIndex(int index) {
    if (!m_parent)
        return;
    auto& s = m_parent->m_children;
    int from = SiblingIndex();
    // The target is the final position, so the last valid one is size - 1 and negative values mean
    // first.
    int to = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
    if (from == to)
        return;
    std::unique_ptr<Node> self = std::move(s[static_cast<std::size_t>(from)]);
    s.erase(s.begin() + from);
    s.insert(s.begin() + to, std::move(self));
}

void Node::SetAsLastSibling() {
    if (m_parent)
        SetSiblingIndex(static_cast<int>(m_parent->m_children.size()) - 1);
}

void Node::SetAsFirstSibling() { SetSiblingIndex(0); }

void Node::RefreshActiveInHierarchy() {
    const bool active = m_activeSelf && (!m_parent || m_parent->m_activeInHierarchy);
    // Descendants derive their flags from this one, so an unchanged value here ends the walk.
    // Switching a node on under an inactive parent stops at this point.
    if (active == m_activeInHierarchy)
        return; // nothing below changes either
    m_activeInHierarchy = active;
    for (auto& child : m_children)
        child->RefreshActiveInHierarchy();
}

void Node::SetActive(bool active) {
    if (m_activeSelf == active)
        return;
    bool was = IsActiveInHierarchy();
    m_activeSelf = active;
    RefreshActiveInHierarchy();
    if (was != IsActiveInHierarchy())
        OnHierarchyActivityChanged();
}

void Node::OnHierarchyActivityChanged() {
    Engine* engine = Engine::TryGet();
    if (!engine)
        return;
    bool active = IsActiveInHierarchy();
    // Snapshot: OnEnable/OnDisable may add or move nodes.
    std::vector<NodeRef> nodes;
    std::vector<Node*> stack{this};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        nodes.push_back(n->Ref());
        // Pushed in reverse so the first child is popped first, giving parent-before-child order
        // with siblings in draw order.
        for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it)
            stack.push_back(it->get());
    }
    for (auto& ref : nodes) {
        // An earlier callback may have freed this node, so the reference is resolved again right
        // before use.
        Node* n = ref.Get();
        if (!n)
            continue;
        for (std::size_t i = 0; i < n->m_components.size(); ++i) {
            Component& c = *n->m_components[i];
            if (!active)
                engine->Routines().StopAll(c); // routines do not run on inactive nodes
            engine->RefreshActivity(c);
        }
    }
}

void Node::Destroy() {
    if (m_isSceneRoot) {
        Log().error("A scene root cannot be destroyed; load another scene instead");
        return;
    }
    // A node under an already marked ancestor is not queued again. Destroying a child and then its
    // parent does queue both.
    if (m_pendingDestroy)
        return;
    std::vector<Node*> stack{this};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->m_pendingDestroy = true;
        for (auto& child : n->m_children)
            stack.push_back(child.get());
    }
    if (Engine* engine = Engine::TryGet())
        engine->QueueDestroy(*this);
}

void Node::AttachComponent(std::unique_ptr<Component> component) {
    Engine* engine = Engine::TryGet();
    // The reference stays valid after the move below, since only the owning pointer changes hands.
    Component& c = *component;
    c.m_node = this;
    m_components.push_back(std::move(component));
    if (!engine) {
        Log().error("Component added to '{}' with no engine; it will never run", m_name);
        return;
    }
    engine->RegisterComponent(c);
    // In a live scene the component is awakened before AddComponent returns; otherwise the scene
    // keeps it in its pending list.
    if (m_scene && m_scene->IsLive())
        engine->Awaken(c);
    else if (m_scene)
        m_scene->m_pendingAwake.push_back(&c);
}

Affine Node::LocalToParentMatrix() const {
    Vec2 anchorPoint{};
    // Measured from the parent's pivot, the origin of its local space. A 200 x 100 parent with a
    // centred pivot puts anchor (1, 0) at (100, -50), its top right corner.
    if (m_parent)
        anchorPoint = {(anchor.x - m_parent->pivot.x) * m_parent->size.x,
                       (anchor.y - m_parent->pivot.y) * m_parent->size.y};
    return Affine::Make(anchorPoint + position, rotation, scale);
}

Affine Node::LocalToWorldMatrix() const {
    Affine m = LocalToParentMatrix();
    // Each ancestor multiplies from the left, so the node's own placement applies first and the
    // root's last.
    for (const Node* p = m_parent; p; p = p->m_parent)
        m = p->LocalToParentMatrix() * m;
    return m;
}

Vec2 Node::WorldToLocal(Vec2 world) const { return LocalToWorldMatrix().Inverse().Apply(world); }

Rect Node::WorldRect() const {
    Affine m = LocalToWorldMatrix();
    Rect r = LocalRect();
    // Rotation can make any corner the extreme one, so all four are needed: a 100 x 100 rect
    // turned 45 degrees has bounds about 141 wide.
    Vec2 corners[4] = {m.Apply({r.x, r.y}), m.Apply({r.x + r.w, r.y}), m.Apply({r.x, r.y + r.h}),
                       m.Apply({r.x + r.w, r.y + r.h})};
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (auto& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

Vec2 Node::WorldCenter() const { return LocalToWorld(LocalRect().Center()); }

bool Node::ContainsWorldPoint(Vec2 world) const {
    bool ok = false;
    Affine inv = LocalToWorldMatrix().Inverse(&ok);
    // Without `ok`, a node scaled to zero would compare the untransformed world point with its
    // rect and could report a hit.
    return ok && LocalRect().Contains(inv.Apply(world));
}

void Node::SetWorldPosition(Vec2 world) {
    Vec2 inParent = world;
    Vec2 anchorPoint{};
    if (m_parent) {
        inParent = m_parent->LocalToWorldMatrix().Inverse().Apply(world);
        anchorPoint = {(anchor.x - m_parent->pivot.x) * m_parent->size.x,
                       (anchor.y - m_parent->pivot.y) * m_parent->size.y};
    }
    // LocalToParentMatrix adds the anchor point back. For a parent-space target of (30, 20) and an
    // anchor point of (100, -50), position becomes (-70, 70).
    position = inParent - anchorPoint;
}

} // namespace engine
