/*
 * Takes each event once and fans it out: to the trace and log, then to cloud analytics and to
 * attribution, each behind its own switch and sent only if its receiver exists. Analytics keeps
 * the typed values, while attribution gets them all as text. The shorter Send overloads build a
 * parameter list and call the main one, so an event is counted once.
 */
#include "services/EventManager.h"

#include "engine/Log.h"
#include "engine/Trace.h"
#include "services/AttributionManager.h"
#include "services/CloudServicesManager.h"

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

// The type and the stored value are separate public members and can disagree. A number whose value
// does not match its type gives nothing, and Send leaves that parameter out of analytics.
std::optional<AnalyticsParameter> EventManager::Parameter::ToAnalytics() const {
    switch (type) {
    case Type::String:
        // A string parameter whose value is not a string goes with an absent value.
        if (const auto* s = std::get_if<std::string>(&eventValue))
            return AnalyticsParameter{eventName, cloud::Value(*s)};
        return AnalyticsParameter{eventName, cloud::Value()};
    case Type::Double:
        if (const auto* d = std::get_if<double>(&eventValue))
            return AnalyticsParameter{eventName, cloud::Value(*d)};
        return std::nullopt;
    case Type::Long:
        if (const auto* l = std::get_if<std::int64_t>(&eventValue))
            return AnalyticsParameter{eventName, cloud::Value(*l)};
        return std::nullopt;
    }
    return std::nullopt;
}

void EventManager::Send(const std::string& eventName, const std::vector<Parameter>& parameters) {
    // With both switches off the event is not counted, traced or logged either.
    if (!sendAnalytics && !sendAttribution)
        return;
    nlohmann::json params = nlohmann::json::object();
    // Each value keeps its own JSON type, and a repeated name keeps the last value.
    for (const Parameter& p : parameters)
        std::visit([&](const auto& v) { params[p.eventName] = v; }, p.eventValue);
    // Counted before forwarding, so the total includes events that no receiver took.
    ++m_sent;
    engine::Trace::Emit("analytics", {{"name", eventName}, {"params", params}});
    engine::Log().info("Analytics event {} {}", eventName, params.dump());
    if (sendAnalytics && CloudServicesManager::Instance) {
        // An event without parameters uses the overload that records their absence rather than an
        // empty list.
        if (parameters.empty()) {
            CloudServicesManager::Instance->LogEvent(eventName);
        } else {
            std::vector<AnalyticsParameter> converted;
            for (const Parameter& p : parameters)
                if (auto a = p.ToAnalytics())
                    converted.push_back(std::move(*a));
            CloudServicesManager::Instance->LogEvent(eventName, converted);
        }
    }
    if (sendAttribution && AttributionManager::Active) {
        std::vector<std::pair<std::string, std::string>> values;
        values.reserve(parameters.size());
        for (const Parameter& p : parameters)
            values.emplace_back(p.eventName,
                                std::visit(
                                    [](const auto& v) -> std::string {
                                        // Text is passed as it is, because dump() would put quotes
                                        // around it; numbers become their JSON form, so 3 gives
                                        // "3" and 0.5 gives "0.5".
                                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                                            return v;
                                        else
                                            return nlohmann::json(v).dump();
                                    },
                                    p.eventValue));
        AttributionManager::Active->SendEvent(eventName, values);
    }
}

void EventManager::Send(const std::string& eventName) { Send(eventName, std::vector<Parameter>{}); }

void EventManager::Send(const std::string& eventName, const std::string& parameterName,
                        const std::string& parameterValue) {
    Send(eventName, std::vector<Parameter>{Parameter(parameterName, parameterValue)});
}

} // namespace Brevant
