#include "engine/Button.h"

#include "engine/CanvasGroup.h"
#include "engine/Node.h"

namespace engine {

Signal<Button&>& Button::OnAnyClick() {
    static Signal<Button&> signal;
    return signal;
}

void Button::Click() {
    if (!AcceptsPointer())
        return;
    // Whoever handles the click may destroy this node; hold a reference to check.
    NodeRef self = GetNode().Ref();
    OnAnyClick().Emit(*this);
    if (self.GetLive())
        onClick.Emit();
}

void Button::OnPointerDown(Vec2) { m_pressed = true; }

void Button::OnPointerUp(Vec2, bool) { m_pressed = false; }

void Button::OnPointerClick(Vec2) { Click(); }

} // namespace engine
