/*
 * Sends attribution events to the shared cloud client, adding the global properties to each one.
 * Initialize takes the push token, at once or by subscription, then sets the version, records the
 * install and starts a delayed check that reports the outcome. The token, the install and outside
 * events all go through SendEvent, which drops the event when there is no client.
 */
#include "services/AttributionManager.h"

#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "services/CloudServicesManager.h"

namespace Brevant {

AttributionManager* AttributionManager::Active = nullptr;

AttributionManager::AttributionManager() {
    // The first instance takes the role and later ones leave it alone, so the destructor clears
    // the pointer only for its holder.
    if (!Active)
        Active = this;
}

AttributionManager::~AttributionManager() {
    if (Active == this)
        Active = nullptr;
}

void AttributionManager::OnDestroy() {
    // The token handler captures this, so it must not stay connected past the system's end.
    m_token.Disconnect();
    NetworkSystem::OnDestroy();
}

void AttributionManager::Initialize() {
    CloudServicesManager* cloudManager = CloudServicesManager::Instance;
    if (cloudManager && cloudManager->deviceToken().empty()) {
        m_token = cloudManager->OnTokenReceived.Connect([this](const std::string& token) { OnTokenReceived(token); });
    } else if (cloudManager) {
        OnTokenReceived(cloudManager->deviceToken());
    }
    // Set before InitializeKit so that the install event carries the version.
    SetGlobalProperty("version", appVersion, true);
    InitializeKit();
    StartRoutine(CheckIfInit());
}

void AttributionManager::OnTokenReceived(const std::string& token) {
    // One token is enough: the subscription ends here, and a second token is ignored once one is
    // registered.
    m_token.Disconnect();
    if (!m_registeredToken.empty())
        return;
    m_registeredToken = token;
    SendEvent("uninstall_token", {{"token", token}});
}

void AttributionManager::SetGlobalProperty(const std::string& name, const std::string& value, bool replace) {
    if (!replace && m_properties.count(name))
        return;
    m_properties[name] = value;
}

// The kit is bingo-cloud's attribution store: ready when the client has a cloud to send to.
// The install is recorded once per installation.
void AttributionManager::InitializeKit() {
    cloud::Client* client = CloudClient();
    if (!client || client->DownloadUrl("x").empty()) {
        engine::Log().warn("[AttributionManager] no cloud to record attribution in");
        return;
    }
    engine::PlayerPrefs& prefs = engine::PlayerPrefs::Shared();
    // A missing flag reads as 0, which marks a first run; the flag is saved after the event is
    // handed over.
    if (prefs.GetInt(kInstallRecordedKey, 0) == 0) {
        std::vector<std::pair<std::string, std::string>> values{{"source", installSource}};
        if (!installLink.empty())
            values.emplace_back("link", installLink);
        SendEvent("install", values);
        prefs.SetInt(kInstallRecordedKey, 1);
        prefs.Save();
    }
    m_kitInitialized = true;
}

engine::Routine AttributionManager::CheckIfInit() {
    co_await engine::WaitForSecondsRealtime(checkIfInitSeconds);
    if (m_kitInitialized)
        InitializationPass();
    else
        InitializationFail();
}

void AttributionManager::SendEvent(const std::string& eventName,
                                   const std::vector<std::pair<std::string, std::string>>& values) {
    cloud::Client* client = CloudClient();
    if (!client)
        return;
    cloud::Map map;
    for (const auto& [k, v] : values)
        map[k] = cloud::Value(v);
    // emplace leaves existing keys alone, so an event's own "version" wins over the global one.
    for (const auto& [k, v] : m_properties)
        map.emplace(k, cloud::Value(v));
    client->LogEvent(eventName, std::move(map), "attribution");
}

void AttributionManager::SendEvent(const std::string& eventName) { SendEvent(eventName, {}); }

} // namespace Brevant
