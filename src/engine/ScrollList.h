#pragma once
// ScrollList: lays its active children out top to bottom, scrolls them by drag and wheel, and
// clips them to its rect.

#include "engine/Component.h"
#include "engine/Input.h"

#include <vector>

namespace engine {

class ScrollList : public Component, public PointerHandler {
public:
    ScrollList();
    ~ScrollList() override;
    /// Every list alive in the process, so a frame that draws nothing can lay them out without
    /// walking the tree.
    static const std::vector<ScrollList*>& Live();

    float spacing = 8.0f;
    /// Space above the first child, below the last, and on the sides (centred children).
    float padding = 0.0f;
    /// On: the list's own height follows its content and nothing scrolls.
    bool fitContent = false;
    float wheelStep = 60.0f; // design pixels per wheel notch

    /// Places the children now (also done every frame and before drawing).
    void Layout();
    float ContentHeight() const { return m_contentHeight; }
    float ScrollOffset() const { return m_offset; }
    float MaxScrollOffset() const;
    void SetScrollOffset(float offset);
    void ScrollToTop() { SetScrollOffset(0.0f); }
    void ScrollToBottom() { SetScrollOffset(MaxScrollOffset()); }

    void Update() override { Layout(); }

    bool WantsDrag() const override { return !fitContent && enabled; }
    void OnDrag(Vec2 world, Vec2 delta) override;
    bool OnWheel(float amount) override;

private:
    float m_offset = 0.0f;
    float m_contentHeight = 0.0f;
};

} // namespace engine
