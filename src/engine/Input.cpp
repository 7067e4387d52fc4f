/*
 * Queues raw input events and turns them into handler calls once per frame. A pointer press is
 * resolved by hit testing the scene trees, then walking up from the hit node to find a press
 * handler and, separately, a drag handler. Both are remembered until the release, and movement
 * past a threshold turns the press into a drag, which rules out a click. Text and editing keys go
 * to the focused text input. Handlers are held with a reference to their node and looked up
 * through it, since nodes can be destroyed between events.
 */
#include "engine/Input.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/TextInput.h"

#include <exception>

namespace engine {

namespace {

// Logs an exception instead of passing it on, so one throwing handler does not cost the remaining
// events of the frame.
template <class Fn>
void Safely(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log().error("Input handler ({}) threw: {}", what, e.what());
    } catch (...) {
        Log().error("Input handler ({}) threw an unknown exception", what);
    }
}

// An enabled pointer handler makes its node a target even while it refuses the pointer;
// PressHandler then decides what becomes of the hit.
bool IsRaycastTarget(const Node& node) {
    for (auto& c : node.Components()) {
        if (!c->enabled)
            continue;
        if (auto* image = c->As<Image>(); image && image->raycastTarget)
            return true;
        if (auto* label = c->As<Label>(); label && label->raycastTarget)
            return true;
        if (c->As<PointerHandler>())
            return true;
    }
    return false;
}

// The top-most hit in a subtree: children are drawn over their parent, later siblings over
// earlier ones, so search children last-first before the node itself.
Node* HitSubtree(Node& node, Vec2 p, const Affine& parentWorld) {
    if (!node.IsActiveSelf() || node.IsPendingDestroy())
        return nullptr;
    for (auto& c : node.Components())
        if (auto* group = c->As<CanvasGroup>(); group && group->enabled && !group->blocksRaycasts)
            return nullptr;
    // Built up from the root during the descent, so the point can be taken into the node's own
    // space and tested against its unrotated, unscaled rect.
    Affine world = parentWorld * node.LocalToParentMatrix();
    bool ok = false;
    Affine inverse = world.Inverse(&ok);
    // A matrix without an inverse, such as one with zero scale, counts as not hit.
    bool inside = ok && node.LocalRect().Contains(inverse.Apply(p));
    bool clips = false;
    if (auto* list = node.GetComponent<ScrollList>(); list && list->enabled)
        clips = true;
    // Children may reach outside their parent's rect and still be hit, except under an enabled
    // ScrollList, where a point outside the list skips them.
    if (!clips || inside) {
        auto& children = node.Children();
        // The test comes before the decrement, so three children are visited as 2, 1, 0 and the
        // unsigned index does not wrap inside the loop.
        for (std::size_t i = children.size(); i-- > 0;)
            if (Node* hit = HitSubtree(*children[i], p, world))
                return hit;
    }
    return inside && IsRaycastTarget(node) ? &node : nullptr;
}

// One enabled non-interactable group on the node or an ancestor is enough to refuse; a group
// further down cannot allow it again.
bool GroupsInteractable(const Node& node) {
    for (const Node* n = &node; n; n = n->GetParent())
        if (auto* group = n->GetComponent<CanvasGroup>(); group && group->enabled && !group->interactable)
            return false;
    return true;
}

// Both members are null when nothing takes the pointer.
struct Found {
    Node* node = nullptr;
    PointerHandler* handler = nullptr;
};

// The nearest handler at or above a node; a non-interactable one still takes the hit.
Found PressHandler(Node* hit) {
    for (Node* n = hit; n; n = n->GetParent())
        for (auto& c : n->Components())
            if (auto* h = c->As<PointerHandler>(); h && c->enabled) {
                if (!h->AcceptsPointer() || !GroupsInteractable(*n))
                    return {};
                return {n, h};
            }
    return {};
}

// Unlike PressHandler, passes over handlers that refuse the pointer or do not want drags, so a
// press can belong to a child while the drag goes to its ancestor. Once a willing handler is
// found, a non-interactable group ends the search with nothing.
Found DragHandler(Node* hit) {
    for (Node* n = hit; n; n = n->GetParent())
        for (auto& c : n->Components())
            if (auto* h = c->As<PointerHandler>(); h && c->enabled && h->WantsDrag() && h->AcceptsPointer())
                return GroupsInteractable(*n) ? Found{n, h} : Found{};
    return {};
}

Input* CurrentInput() {
    Engine* engine = Engine::TryGet();
    return engine ? &engine->GetInput() : nullptr;
}

} // namespace

// The handler is a raw pointer, so it is handed out only while its node still resolves.
PointerHandler* Input::HandlerRef::Get() const {
    Node* n = node.GetLive();
    return n ? handler : nullptr;
}

void Input::PointerDown(Vec2 design) { m_queue.emplace_back(PointerDownEv{design}); }
void Input::PointerUp(Vec2 design) { m_queue.emplace_back(PointerUpEv{design}); }
void Input::PointerMove(Vec2 design) { m_queue.emplace_back(PointerMoveEv{design}); }
void Input::Wheel(float amount) { m_queue.emplace_back(WheelEv{amount}); }
void Input::TextInputEvent(std::string utf8) { m_queue.emplace_back(TextEv{std::move(utf8)}); }
void Input::KeyEvent(Key key) { m_queue.emplace_back(KeyEv{key}); }
void Input::BackKey() { m_queue.emplace_back(BackEv{}); }

bool Input::BackPressed() {
    Input* in = CurrentInput();
    return in && in->m_backPressed;
}

Vec2 Input::PointerPosition() {
    Input* in = CurrentInput();
    return in ? in->m_pointer : Vec2{};
}

bool Input::PointerHeld() {
    Input* in = CurrentInput();
    return in && in->m_held;
}

// Queues a press and release at the node's centre, so nothing happens until the next Process. The
// click goes through normal hit testing, and a node lying on top receives it instead.
void Input::Click(Node& node) {
    Input* in = CurrentInput();
    if (!in)
        return;
    Vec2 c = node.WorldCenter();
    in->PointerDown(c);
    in->PointerUp(c);
}

bool Input::WantsTextInput() {
    Input* in = CurrentInput();
    return in && in->FocusedTextInput() != nullptr;
}

Node* Input::HitTest(Vec2 design) {
    Engine* engine = Engine::TryGet();
    if (!engine)
        return nullptr;
    // The persistent scene is drawn over the active one.
    if (Node* hit = HitSubtree(engine->Scenes().PersistentScene().Root(), design, Affine{}))
        return hit;
    return HitSubtree(engine->Scenes().ActiveScene().Root(), design, Affine{});
}

// m_focus may outlive its input, so the node reference is checked before the pointer is returned.
TextInput* Input::FocusedTextInput() const { return m_focusNode.GetLive() ? m_focus : nullptr; }

void Input::SetFocus(TextInput* input) {
    TextInput* before = FocusedTextInput();
    if (before == input)
        return;
    m_focus = input;
    m_focusNode = input ? input->GetNode().Ref() : NodeRef{};
    bool focused = input != nullptr;
    // Announces only a change between some focus and none; moving from one input to another emits
    // nothing.
    if ((before != nullptr) != focused)
        Safely("text focus", [&] { onTextInputFocusChanged.Emit(focused); });
}

// Called while a node is being destroyed. A press or drag on it is dropped without a cancel or
// end-drag call.
void Input::Forget(const Node& node) {
    if (m_press.node.Get() == &node)
        m_press = {};
    if (m_drag.node.Get() == &node) {
        m_drag = {};
        m_dragging = false;
    }
    if (m_focusNode.Get() == &node)
        SetFocus(nullptr);
}

void Input::Process() {
    // Cleared ahead of the empty-queue return; otherwise a back press would stay set through
    // frames without events.
    m_backPressed = false;
    if (m_queue.empty())
        return;
    std::vector<Event> events;
    // Handlers may queue events, for example through Click; these land in the emptied m_queue and
    // wait for the next Process, leaving the loop's vector untouched.
    events.swap(m_queue);
    for (auto& ev : events) {
        std::visit(
            [this](auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, PointerDownEv>)
                    HandleDown(e.p);
                else if constexpr (std::is_same_v<T, PointerUpEv>)
                    HandleUp(e.p);
                else if constexpr (std::is_same_v<T, PointerMoveEv>)
                    HandleMove(e.p);
                else if constexpr (std::is_same_v<T, WheelEv>)
                    HandleWheel(e.amount);
                else if constexpr (std::is_same_v<T, TextEv>)
                    HandleText(e.text);
                else if constexpr (std::is_same_v<T, KeyEv>)
                    HandleKey(e.key);
                else
                    m_backPressed = true;
            },
            ev);
    }
}

void Input::HandleDown(Vec2 p) {
    m_pointer = p;
    m_downAt = p;
    m_held = true;
    m_dragging = false;
    Node* hit = HitTest(p);
    // Press and drag handlers are both fixed at the moment of the press; later moves do not search
    // again.
    Found press = PressHandler(hit);
    Found drag = DragHandler(hit);
    m_press = {press.node ? press.node->Ref() : NodeRef{}, press.handler};
    m_drag = {drag.node ? drag.node->Ref() : NodeRef{}, drag.handler};
    // Pressing anywhere but the focused input drops focus. This comes before OnPointerDown, so a
    // handler that sets focus there keeps it.
    if (TextInput* focused = FocusedTextInput(); focused && static_cast<PointerHandler*>(focused) != press.handler)
        SetFocus(nullptr);
    if (PointerHandler* h = m_press.Get())
        Safely("pointer down", [&] { h->OnPointerDown(p); });
}

void Input::HandleMove(Vec2 p) {
    Vec2 delta = p - m_pointer;
    m_pointer = p;
    if (!m_held)
        return;
    // Distance is measured from the press point, not from the last move, so slow small steps add
    // up to a drag.
    if (!m_dragging && m_drag.Get() && (p - m_downAt).Length() >= kDragThreshold) {
        m_dragging = true;
        // A handler that owns both press and drag is not cancelled, as it carries on with the
        // drag.
        if (PointerHandler* pressed = m_press.Get(); pressed && pressed != m_drag.Get())
            Safely("pointer cancel", [&] { pressed->OnPointerCancel(); });
        m_press = {};
        if (PointerHandler* d = m_drag.Get())
            Safely("begin drag", [&] { d->OnBeginDrag(p); });
    }
    // The move that starts a drag also delivers OnDrag, whose delta covers that move alone and not
    // the distance since the press.
    if (m_dragging)
        if (PointerHandler* d = m_drag.Get())
            Safely("drag", [&] { d->OnDrag(p, delta); });
}

void Input::HandleUp(Vec2 p) {
    m_pointer = p;
    // A release without a press before it moves the pointer and does nothing else.
    if (!m_held)
        return;
    m_held = false;
    if (m_dragging) {
        m_dragging = false;
        if (PointerHandler* d = m_drag.Get())
            Safely("end drag", [&] { d->OnEndDrag(p); });
        m_drag = {};
        return;
    }
    m_drag = {};
    PointerHandler* pressed = m_press.Get();
    // Cleared before the callbacks, so the press is already over when they run.
    m_press = {};
    if (!pressed)
        return;
    Found now = PressHandler(HitTest(p));
    // Handlers are compared, not nodes: releasing over another child of the same button still
    // clicks. Released elsewhere, the handler gets OnPointerUp with false and no click.
    bool over = now.handler == pressed;
    Safely("pointer up", [&] { pressed->OnPointerUp(p, over); });
    if (over)
        Safely("click", [&] { pressed->OnPointerClick(p); });
}

// Offers the wheel to handlers from the hit node upwards until one reports it used.
void Input::HandleWheel(float amount) {
    for (Node* n = HitTest(m_pointer); n; n = n->GetParent()) {
        NodeRef ref = n->Ref();
        // The size is read again on each turn because a handler may change the component list.
        for (std::size_t i = 0; i < n->Components().size(); ++i) {
            Component* c = n->Components()[i].get();
            auto* h = c->As<PointerHandler>();
            if (!h || !c->enabled || !h->AcceptsPointer())
                continue;
            bool used = false;
            Safely("wheel", [&] { used = h->OnWheel(amount); });
            // If the handler destroyed the node, its components and parent can no longer be
            // followed.
            if (used || !ref.GetLive())
                return;
        }
    }
}

void Input::HandleText(const std::string& text) {
    if (TextInput* focused = FocusedTextInput())
        Safely("text", [&] { focused->Insert(text); });
}

void Input::HandleKey(Key key) {
    // These keys become the back signal even while a text input has focus, and do not reach it.
    if (key == Key::Escape || key == Key::Back) {
        m_backPressed = true;
        return;
    }
    TextInput* focused = FocusedTextInput();
    if (!focused)
        return;
    if (key == Key::Backspace)
        Safely("backspace", [&] { focused->Backspace(); });
    else if (key == Key::Enter)
        Safely("submit", [&] { focused->Submit(); });
}

} // namespace engine
