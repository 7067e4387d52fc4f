#pragma once
// NodeRef: a weak handle to a Node that turns null once the node is freed.

#include <memory>

namespace engine {

class Node;

namespace detail {
struct NodeAnchor {
    Node* node = nullptr;
};
} // namespace detail

class NodeRef {
public:
    NodeRef() = default;
    explicit NodeRef(std::shared_ptr<detail::NodeAnchor> anchor) : m_anchor(std::move(anchor)) {}

    /// The node, or nullptr once it has been freed.
    Node* Get() const { return m_anchor ? m_anchor->node : nullptr; }
    /// The node unless it is freed or marked for destruction at the end of this frame.
    Node* GetLive() const;
    explicit operator bool() const { return Get() != nullptr; }
    Node* operator->() const { return Get(); }
    bool operator==(const NodeRef& o) const { return Get() == o.Get(); }

private:
    std::shared_ptr<detail::NodeAnchor> m_anchor;
};

} // namespace engine
