/*
 * Turns the scene's text pairs into event parameters once at start, then sends the same event on
 * every press of the node's button.
 */
#include "services/ButtonTapEvent.h"

#include "engine/Button.h"
#include "engine/Log.h"
#include "engine/Node.h"

namespace Brevant {

void ButtonTapEvent::Start() {
    // Emptied first, so a repeated start does not double the parameters.
    _parameters.clear();
    _parameters.reserve(parameters.size());
    for (const TapParameter& p : parameters)
        _parameters.emplace_back(p.paramName, p.paramValue);
    auto* button = GetNode().GetComponent<engine::Button>();
    if (!button) {
        engine::Log().warn("[ButtonTapEvent] '{}' has no button; '{}' is never sent", GetNode().Name(), eventName);
        return;
    }
    Listen(button->onClick, [this] { LogEvent(); });
}

void ButtonTapEvent::LogEvent() {
    // The sender is looked up at each press, so it may appear after Start.
    if (EventManager::Instance)
        EventManager::Instance->Send(eventName, _parameters);
}

} // namespace Brevant
