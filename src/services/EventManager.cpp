#include "services/EventManager.h"

#include "engine/Log.h"
#include "engine/Trace.h"

#include <nlohmann/json.hpp>

namespace Brevant {

EventManager* EventManager::Instance = nullptr;

EventManager::EventManager() {
    // A second sender stays idle; the first keeps the role.
    if (!Instance)
        Instance = this;
}

EventManager::~EventManager() {
    if (Instance == this)
        Instance = nullptr;
}

void EventManager::Send(const std::string& eventName, const std::vector<Parameter>& parameters) {
    if (!sendAnalytics && !sendAttribution)
        return;
    nlohmann::json params = nlohmann::json::object();
    for (const Parameter& p : parameters)
        std::visit([&](const auto& v) { params[p.eventName] = v; }, p.eventValue);
    ++m_sent;
    engine::Trace::Emit("analytics", {{"name", eventName}, {"params", params}});
    engine::Log().info("Analytics event {} {}", eventName, params.dump());
}

void EventManager::Send(const std::string& eventName) {
    Send(eventName, std::vector<Parameter>{});
}

void EventManager::Send(const std::string& eventName, const std::string& parameterName,
                        const std::string& parameterValue) {
    Send(eventName, std::vector<Parameter>{Parameter(parameterName, parameterValue)});
}

} // namespace Brevant
