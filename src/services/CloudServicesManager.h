#pragma once
// The cloud services system: prepares the cloud client, fetches and activates the remote
// configuration, starts push messaging, and forwards analytics events to bingo-cloud, holding
// them back while the client is being prepared.

#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/NetworkSystem.h"

#include "cloud/client/Client.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Brevant {

/// The run's cloud client (set by the program before the services start); null when none.
cloud::Client* CloudClient();
void SetCloudClient(cloud::Client* client);

/// One analytics parameter as the analytics service takes it.
struct AnalyticsParameter {
    std::string name;
    cloud::Value value;
};

class CloudServicesManager : public SingletonNetworkSystem<CloudServicesManager> {
public:
    struct CloudEvent {
        std::string eventName;
        std::optional<std::vector<AnalyticsParameter>> parameters;
    };

    /// The in-app value of every remote configuration key the game reads.
    static const std::map<std::string, std::string>& Defaults();

    std::vector<CloudEvent> eventList;
    bool _checkingDependencies = false;
    /// The client, kept once its check has passed.
    cloud::Client* app = nullptr;
    /// The four consent types (what the analytics store records): all denied until the ad
    /// manager's consent gate has settled them with SetConsent.
    std::map<std::string, bool> consent;
    /// The consent outcome: storage is granted once the gate has opened; the two ad-data types
    /// only when the player agreed to personalised ads (or consent is not needed).
    void SetConsent(bool personalisedAds);

    const std::string& deviceToken() const { return _deviceToken; }
    engine::Signal<const std::string&> OnTokenReceived;
    engine::Signal<const cloud::PushMessage&> OnMessageReceived;

    /// The remote value of `key`: the fetched (or stored) one, else the in-app default.
    cloud::RemoteValue GetValue(const std::string& key) const;
    /// Version of the active configuration (0: none fetched yet on this installation).
    std::int64_t ConfigVersion() const;

    void LogEvent(const std::string& eventName, const std::vector<AnalyticsParameter>& parameters);
    void LogEvent(const std::string& eventName);
    void LogEvent(const std::string& eventName, const std::string& parameterName, const std::string& parameterValue);

    /// Analytics events handed to the cloud and not yet acknowledged (kept across restarts).
    std::size_t UnacknowledgedEvents() const { return m_unacked.size(); }

    const char* SystemName() const override { return "CloudServicesManager"; }
    void Initialize() override;
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    /// Longest wait between two fetches after failures, in seconds.
    double maxFetchRetryDelay = 60.0;

private:
    void DependenciesChecked(const char* unavailableReason);
    void StartMessaging();
    void FetchRemoteConfig();
    engine::Routine RetryFetch(double seconds);
    void Forward(const std::string& eventName, const std::optional<std::vector<AnalyticsParameter>>& parameters);
    void LoadUnacked();
    void SaveUnacked() const;
    std::filesystem::path UnackedFile() const;

    /// Client answers reach the manager only while it lives.
    template <class Fn>
    auto Guarded(Fn fn) {
        return [alive = std::weak_ptr<int>(m_alive), fn = std::move(fn)](auto&&... args) mutable {
            if (alive.lock())
                fn(std::forward<decltype(args)>(args)...);
        };
    }

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::string _deviceToken;
    double m_fetchDelay = 0.0;
    bool m_initializeRan = false;
    bool m_messagingStarted = false;
    // Names of events handed to the cloud, oldest first, until the server has answered them.
    std::vector<std::string> m_unacked;
    bool m_fenceInFlight = false;
    double m_nextFence = 0.0;
};

} // namespace Brevant
