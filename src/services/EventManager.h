#pragma once
// The single analytics sender the game and the framework call.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Brevant {

struct AnalyticsParameter;

class EventManager {
public:
    /// One event parameter: a name with a text, decimal or 64-bit integer value.
    struct Parameter {
        enum class Type { String, Double, Long };

        Parameter(std::string name, std::string value)
            : eventName(std::move(name)), eventValue(std::move(value)), type(Type::String) {}
        Parameter(std::string name, const char* value)
            : eventName(std::move(name)), eventValue(std::string(value ? value : "")), type(Type::String) {}
        Parameter(std::string name, double value) : eventName(std::move(name)), eventValue(value), type(Type::Double) {}
        Parameter(std::string name, std::int64_t value)
            : eventName(std::move(name)), eventValue(value), type(Type::Long) {}
        Parameter(std::string name, int value)
            : eventName(std::move(name)), eventValue(static_cast<std::int64_t>(value)), type(Type::Long) {}

        /// The analytics service's form: absent for a type it does not take.
        std::optional<AnalyticsParameter> ToAnalytics() const;

        std::string eventName;
        std::variant<std::string, double, std::int64_t> eventValue;
        Type type;
    };

    /// The live sender, or nullptr; callers test it where an event is optional.
    static EventManager* Instance;

    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    bool sendAnalytics = true;
    bool sendAttribution = true;

    /// Writes the event to the game's trace and the log, and forwards it to the cloud's
    /// analytics (CloudServicesManager) and attribution (AttributionManager) when they run.
    void Send(const std::string& eventName, const std::vector<Parameter>& parameters);
    void Send(const std::string& eventName);
    void Send(const std::string& eventName, const std::string& parameterName, const std::string& parameterValue);

    /// Events sent so far in this run (diagnostics and tests).
    std::uint64_t SentCount() const { return m_sent; }

private:
    std::uint64_t m_sent = 0;
};

} // namespace Brevant
