#pragma once
// The attribution system: records the install and its source in bingo-cloud, registers the
// push token for uninstall tracking, and takes the game's events as attribution events.

#include "engine/Routine.h"
#include "services/NetworkSystem.h"

#include <map>
#include <string>
#include <vector>

namespace Brevant {

class AttributionManager : public NetworkSystem {
public:
    /// The system the event sender forwards to; null when none runs.
    static AttributionManager* Active;

    static constexpr const char* kInstallRecordedKey = "attribution_install_recorded";

    float checkIfInitSeconds = 5.0f;
    /// "organic", or the room link that opened the first run (set by the program).
    std::string installSource = "organic";
    std::string installLink;
    /// The application's version, sent as the global property "version".
    std::string appVersion;

    AttributionManager();
    ~AttributionManager() override;

    const char* SystemName() const override { return "AttributionManager"; }
    void Initialize() override;
    void OnDestroy() override;

    void SetGlobalProperty(const std::string& name, const std::string& value, bool replace);
    const std::map<std::string, std::string>& GlobalProperties() const { return m_properties; }
    /// An attribution event with its name-to-value map (in the parameters' order).
    void SendEvent(const std::string& eventName, const std::vector<std::pair<std::string, std::string>>& values);
    void SendEvent(const std::string& eventName);
    bool IsKitInitialized() const { return m_kitInitialized; }
    /// The token registered for uninstall tracking; empty until then.
    const std::string& RegisteredToken() const { return m_registeredToken; }

private:
    void OnTokenReceived(const std::string& token);
    void InitializeKit();
    engine::Routine CheckIfInit();

    engine::Connection m_token;
    std::map<std::string, std::string> m_properties;
    std::string m_registeredToken;
    bool m_kitInitialized = false;
};

} // namespace Brevant
