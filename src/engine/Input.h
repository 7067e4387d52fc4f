#pragma once
// Input: events fed by the platform, routed in the frame's input step to the top-most raycast
// target through each node's inverse transform.

#include "engine/NodeRef.h"
#include "engine/Signal.h"
#include "engine/Types.h"

#include <string>
#include <variant>
#include <vector>

namespace engine {

class Node;
class Component;
class TextInput;

enum class Key { Backspace, Delete, Enter, Escape, Tab, Left, Right, Home, End, Back, Other };

/// Implemented by components that take pointer input (Button, ScrollList, TextInput, croppers).
/// The handler chosen for a press is the nearest one at or above the node that was hit.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    /// False while the handler should not act (the hit still stops at its node).
    virtual bool AcceptsPointer() const { return true; }
    virtual void OnPointerDown(Vec2 /*world*/) {}
    /// `over` tells whether the pointer is still over this handler.
    virtual void OnPointerUp(Vec2 /*world*/, bool /*over*/) {}
    /// Down and up on the same handler, with no drag in between.
    virtual void OnPointerClick(Vec2 /*world*/) {}
    /// A press that turned into a drag of another handler.
    virtual void OnPointerCancel() {}
    /// Handlers that want drags get them once the pointer has moved kDragThreshold.
    virtual bool WantsDrag() const { return false; }
    virtual void OnBeginDrag(Vec2 /*world*/) {}
    virtual void OnDrag(Vec2 /*world*/, Vec2 /*delta*/) {}
    virtual void OnEndDrag(Vec2 /*world*/) {}
    /// Returns true when the wheel was used (otherwise it goes to the next handler above).
    virtual bool OnWheel(float /*amount*/) { return false; }
};

class Input {
public:
    static constexpr float kDragThreshold = 12.0f; // design pixels

    // Fed by the platform (or tests) between frames; handled in the next frame's input step.
    void PointerDown(Vec2 design);
    void PointerUp(Vec2 design);
    void PointerMove(Vec2 design);
    void Wheel(float amount); // positive: content moves down (scroll towards the top)
    void TextInputEvent(std::string utf8);
    void KeyEvent(Key key);
    /// The device's back key (Escape on the desktop).
    void BackKey();

    // Queries on the current engine's input.
    static bool BackPressed();
    static Vec2 PointerPosition();
    static bool PointerHeld();
    /// Taps the centre of a node (down and up, handled in the next input step).
    static void Click(Node& node);
    /// True while a TextInput has the focus (the platform turns on text entry).
    static bool WantsTextInput();
    /// The node the pointer would hit at a design point now (nullptr for none).
    static Node* HitTest(Vec2 design);

    Signal<bool> onTextInputFocusChanged;

    /// Runs the queued events (the engine's input step).
    void Process();
    /// Drops presses and focus on nodes that are being destroyed.
    void Forget(const Node& node);
    TextInput* FocusedTextInput() const;
    void SetFocus(TextInput* input);

private:
    struct PointerDownEv {
        Vec2 p;
    };
    struct PointerUpEv {
        Vec2 p;
    };
    struct PointerMoveEv {
        Vec2 p;
    };
    struct WheelEv {
        float amount;
    };
    struct TextEv {
        std::string text;
    };
    struct KeyEv {
        Key key;
    };
    struct BackEv {};
    using Event = std::variant<PointerDownEv, PointerUpEv, PointerMoveEv, WheelEv, TextEv, KeyEv, BackEv>;

    struct HandlerRef {
        NodeRef node;
        PointerHandler* handler = nullptr;
        PointerHandler* Get() const;
    };

    void HandleDown(Vec2 p);
    void HandleUp(Vec2 p);
    void HandleMove(Vec2 p);
    void HandleWheel(float amount);
    void HandleText(const std::string& text);
    void HandleKey(Key key);

    std::vector<Event> m_queue;
    Vec2 m_pointer{};
    Vec2 m_downAt{};
    bool m_held = false;
    bool m_dragging = false;
    bool m_backPressed = false;
    HandlerRef m_press;
    HandlerRef m_drag;
    NodeRef m_focusNode;
    TextInput* m_focus = nullptr;
};

} // namespace engine
