#pragma once
// Button: a click handler. A click is a press and a release on the same button.

#include "engine/Component.h"
#include "engine/Input.h"
#include "engine/Signal.h"

namespace engine {

class Button : public Component, public PointerHandler {
public:
    Signal<> onClick;
    bool interactable = true;
    /// The visual scale while pressed (drawing only; layout and hit tests are unchanged).
    float pressedScale = 0.93f;

    bool IsPressed() const { return m_pressed; }
    /// Emits onClick as a tap would (when interactable).
    void Click();

    /// Called before onClick of every button (click sounds, tap analytics).
    static Signal<Button&>& OnAnyClick();

    bool AcceptsPointer() const override { return interactable && enabled; }
    void OnPointerDown(Vec2 world) override;
    void OnPointerUp(Vec2 world, bool over) override;
    void OnPointerClick(Vec2 world) override;
    void OnPointerCancel() override { m_pressed = false; }
    void OnDisable() override { m_pressed = false; }

private:
    bool m_pressed = false;
};

} // namespace engine
