/*
 * Stacks a node's children in one column and scrolls them by shifting their positions. Layout
 * first measures the content, then clamps the offset to that height, then places the children.
 * Drag and wheel input both go through SetScrollOffset, which clamps and lays out again.
 */
#include "engine/ScrollList.h"

#include "engine/Node.h"

#include <algorithm>

namespace engine {

namespace {
std::vector<ScrollList*>& LiveLists() {
    static std::vector<ScrollList*> lists;
    return lists;
}
} // namespace

ScrollList::ScrollList() { LiveLists().push_back(this); }
ScrollList::~ScrollList() { std::erase(LiveLists(), this); }
const std::vector<ScrollList*>& ScrollList::Live() { return LiveLists(); }

void ScrollList::Layout() {
    Node& node = GetNode();
    // Both passes use this same test; otherwise the measured height and the placed children would
    // disagree.
    auto placed = [](const std::unique_ptr<Node>& child) {
        return child->IsActiveSelf() && !child->IsPendingDestroy();
    };
    // With padding 10, spacing 8 and two children 100 high, the content is 10 + 100 + 8 + 100 + 10
    // = 228. In a list 150 high the offset can reach 78.
    float height = padding;
    bool first = true;
    for (auto& child : node.Children()) {
        if (!placed(child))
            continue;
        height += (first ? 0.0f : spacing) + child->size.y * child->scale.y;
        first = false;
    }
    m_contentHeight = height + padding;
    if (fitContent) {
        node.size.y = m_contentHeight;
        m_offset = 0.0f;
    } else {
        // Clamped again on each layout because children may have gone or shrunk since the offset
        // was set.
        m_offset = std::clamp(m_offset, 0.0f, MaxScrollOffset());
    }
    float y = padding - m_offset;
    first = true;
    for (auto& child : node.Children()) {
        if (!placed(child))
            continue;
        if (!first)
            y += spacing;
        first = false;
        // With anchor and pivot both at top centre, y is the child's top edge measured from the
        // list's top.
        child->anchor = {0.5f, 0.0f};
        child->pivot = {0.5f, 0.0f};
        child->position = {0.0f, y};
        y += child->size.y * child->scale.y;
    }
}

float ScrollList::MaxScrollOffset() const {
    if (fitContent)
        return 0.0f;
    // Uses the height from the last Layout, so children added since then do not count yet.
    return std::max(0.0f, m_contentHeight - GetNode().size.y);
}

void ScrollList::SetScrollOffset(float offset) {
    m_offset = std::clamp(offset, 0.0f, MaxScrollOffset());
    Layout();
}

void ScrollList::OnDrag(Vec2, Vec2 delta) {
    // Dragging up (negative dy) reveals what lies below.
    SetScrollOffset(m_offset - delta.y);
}

bool ScrollList::OnWheel(float amount) {
    // False tells the caller the wheel was not used. A list that can scroll returns true even when
    // already at its end.
    if (fitContent || MaxScrollOffset() <= 0.0f)
        return false;
    SetScrollOffset(m_offset - amount * wheelStep);
    return true;
}

} // namespace engine
