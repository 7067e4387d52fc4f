/*
 * Prepares the cloud client on a posted turn of the main thread, then starts messaging and fetches
 * the remote configuration, retrying with growing delays until a fetch succeeds and initialization
 * passes. Analytics events wait in eventList during that check and otherwise go straight to
 * Forward, which hands them to the client and notes their names in a file. Update later removes
 * the names the server has answered. Client callbacks are wrapped by Guarded, so they do nothing
 * once OnDestroy has run.
 */
#include "services/CloudServicesManager.h"

#include "engine/DataDir.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "engine/Trace.h"

#include "cloud/protocol/Messages.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Brevant {

namespace {
// A plain pointer that this code does not own; whoever sets it keeps the client alive and clears
// it.
cloud::Client* g_client = nullptr;

const char* FetchStatusName(cloud::FetchStatus status) {
    switch (status) {
    case cloud::FetchStatus::Success: return "Success";
    case cloud::FetchStatus::Failure: return "Failure";
    case cloud::FetchStatus::Pending: return "Pending";
    }
    return "?";
}

// A name given twice keeps its last value.
cloud::Map ToMap(const std::vector<AnalyticsParameter>& parameters) {
    cloud::Map map;
    for (const AnalyticsParameter& p : parameters)
        map[p.name] = p.value;
    return map;
}

// Shortest time between two acknowledgement checks in Update, in seconds.
constexpr double kFenceInterval = 0.1;
} // namespace

cloud::Client* CloudClient() { return g_client; }

void SetCloudClient(cloud::Client* client) { g_client = client; }

const std::map<std::string, std::string>& CloudServicesManager::Defaults() {
    static const std::map<std::string, std::string> defaults = {
        {"AdSettings", "{}"},    {"CollapsibleSettings", "{}"}, {"url_android", ""},
        {"url_img_android", ""}, {"chat_multi", "1"},
    };
    return defaults;
}

// Tries the client first, then the in-app defaults. Before the check has passed app is null, so
// the shared client is asked; a key found in neither place gives a default-constructed value.
cloud::RemoteValue CloudServicesManager::GetValue(const std::string& key) const {
    if (cloud::Client* client = app ? app : g_client) {
        cloud::RemoteValue v = client->GetValue(key);
        if (v.exists)
            return v;
    }
    const auto& defaults = Defaults();
    if (auto it = defaults.find(key); it != defaults.end())
        return cloud::RemoteValue{true, it->second};
    return {};
}

std::int64_t CloudServicesManager::ConfigVersion() const {
    // The client keeps the active set in its data folder; its version is not otherwise exposed.
    std::string text;
    if (!engine::ReadWholeFile(engine::DataDir() / "cloud" / "config.json", text))
        return 0;
    // With exceptions turned off, malformed text gives a discarded JSON value instead of a throw,
    // and a snapshot that cannot be read counts as version 0.
    auto snap = cloud::ConfigSnapshotFromJson(nlohmann::json::parse(text, nullptr, false));
    return snap.Ok() ? snap.Value().version : 0;
}

void CloudServicesManager::Awake() {
    NetworkSystem::Awake();
    // Stored names are appended to m_unacked, so they are loaded before new events arrive to keep
    // the list oldest first.
    LoadUnacked();
}

void CloudServicesManager::Initialize() {
    m_initializeRan = true;
    // Raised before the check is posted, so events logged in between are held rather than sent.
    _checkingDependencies = true;
    // The check completes on a later turn of the main thread, as a kit's asynchronous check would.
    engine::MainThread::Post(Guarded([this] {
        cloud::Client* client = g_client;
        if (!client)
            return DependenciesChecked("NoCloudClient");
        if (client->DownloadUrl("x").empty())
            return DependenciesChecked("NoCloudAddress");
        // Set only after both tests pass; messaging and the configuration fetch do nothing while
        // it is null.
        app = client;
        DependenciesChecked(nullptr);
    }));
}

void CloudServicesManager::DependenciesChecked(const char* unavailableReason) {
    _checkingDependencies = false;
    // Held events go out in their order whatever the outcome.
    std::vector<CloudEvent> held = std::move(eventList);
    // A moved-from vector is left in an unspecified state, so it is emptied explicitly.
    eventList.clear();
    for (const CloudEvent& e : held)
        Forward(e.eventName, e.parameters);
    if (unavailableReason) {
        engine::Log().error("[CloudServicesManager] Could not resolve all cloud dependencies: {}", unavailableReason);
        InitializationFail();
        return;
    }
    StartMessaging();
    // Zero means no failure yet, which makes the first retry wait one second.
    m_fetchDelay = 0.0;
    FetchRemoteConfig();
}

void CloudServicesManager::SetConsent(bool personalisedAds) {
    consent["analytics_storage"] = true;
    consent["ad_storage"] = true;
    consent["ad_user_data"] = personalisedAds;
    consent["ad_personalization"] = personalisedAds;
    engine::Log().info("[CloudServicesManager] consent: personalised ads {}", personalisedAds ? "granted" : "denied");
}

void CloudServicesManager::StartMessaging() {
    // The handler and the token request are set up once; the flag also tells OnDestroy that there
    // is a handler to remove.
    if (m_messagingStarted || !app)
        return;
    m_messagingStarted = true;
    app->SetMessageHandler(Guarded([this](cloud::PushMessage message) {
        engine::Log().info("[CloudServicesManager] Received a message from: {}", message.from);
        engine::Trace::Emit("push", {{"text", message.text}});
        OnMessageReceived.Emit(message);
    }));
    app->GetToken(Guarded([this](cloud::Result<std::string> token) {
        if (!token.Ok()) {
            engine::Log().warn("[CloudServicesManager] no push token: {}", token.Err().message);
            return;
        }
        // Stored before the signal, so listeners that read deviceToken() see the new value. On
        // failure it stays as it was and nobody is told.
        _deviceToken = token.Value();
        OnTokenReceived.Emit(_deviceToken);
    }));
}

// Forms a loop with RetryFetch: each unsuccessful answer, Pending included, schedules another
// fetch while retrying is allowed, and a success ends it.
void CloudServicesManager::FetchRemoteConfig() {
    if (!app)
        return;
    app->FetchAndActivate(Guarded([this](cloud::FetchResult result) {
        if (result.status == cloud::FetchStatus::Success) {
            engine::Trace::Emit("config", {{"version", ConfigVersion()}});
            // Initialization is reported as passed once, even if another fetch succeeds later.
            if (_initializationStatus != InitializationStatus::PASS)
                InitializationPass();
            return;
        }
        std::string line = fmt::format("RemoteConfig status: {}", FetchStatusName(result.status));
        if (result.status == cloud::FetchStatus::Failure)
            line += fmt::format("\nFailure Reason:{}", result.failureReason);
        engine::Log().error("{}", line);
        if (!_retryInitializationOnFail)
            return;
        // Growing delays: a server that refuses or is away is not hammered.
        m_fetchDelay = std::min(maxFetchRetryDelay, m_fetchDelay <= 0.0 ? 1.0 : m_fetchDelay * 2.0);
        // With the default limit the waits are 1, 2, 4, 8, 16, 32 and then 60 seconds, because 64
        // is cut to the limit.
        StartRoutine(RetryFetch(m_fetchDelay));
    }));
}

engine::Routine CloudServicesManager::RetryFetch(double seconds) {
    co_await engine::WaitForSecondsRealtime(seconds);
    FetchRemoteConfig();
}

void CloudServicesManager::LogEvent(const std::string& eventName, const std::vector<AnalyticsParameter>& parameters) {
    if (_checkingDependencies) {
        eventList.push_back({eventName, parameters});
        return;
    }
    Forward(eventName, parameters);
}

void CloudServicesManager::LogEvent(const std::string& eventName) {
    if (_checkingDependencies) {
        // nullopt records that no parameters were given; Forward sends an empty map for it.
        eventList.push_back({eventName, std::nullopt});
        return;
    }
    Forward(eventName, std::nullopt);
}

void CloudServicesManager::LogEvent(const std::string& eventName, const std::string& parameterName,
                                    const std::string& parameterValue) {
    LogEvent(eventName, std::vector<AnalyticsParameter>{{parameterName, cloud::Value(parameterValue)}});
}

// Does not look at the checking flag, so held events can be released through it. It falls back to
// the shared client, which lets them go out even when the check failed and app is null.
void CloudServicesManager::Forward(const std::string& eventName,
                                   const std::optional<std::vector<AnalyticsParameter>>& parameters) {
    cloud::Client* client = app ? app : g_client;
    if (!client) {
        engine::Log().warn("[CloudServicesManager] no cloud client: event {} not kept", eventName);
        return;
    }
    // The client keeps the event in its on-disk queue until the server has answered it.
    client->LogEvent(eventName, parameters ? ToMap(*parameters) : cloud::Map{}, "analytics");
    // Saved at once, so the name is still known if the program stops before the server answers.
    m_unacked.push_back(eventName);
    SaveUnacked();
}

// The client answers events without a callback; once it reports no pending write, every event
// handed to it before a round trip through its strand has been answered.
void CloudServicesManager::Update() {
    cloud::Client* client = app ? app : g_client;
    if (!client || m_unacked.empty() || m_fenceInFlight)
        return;
    if (client->GetConnectionState() != cloud::ConnectionState::Online)
        return;
    const double now = engine::Time::realtimeSinceStartup();
    if (now < m_nextFence)
        return;
    // Set when the round trip starts, so a quick answer cannot trigger checks faster than the
    // interval.
    m_nextFence = now + kFenceInterval;
    m_fenceInFlight = true;
    // Only names present now may be removed by this round trip. If 3 are listed and 2 more are
    // logged before the answer, the first 3 are erased and the 2 newer ones wait for another.
    const std::size_t handed = m_unacked.size();
    // The sign-in serves only as the round trip, so its result is ignored.
    client->SignInAnonymously(Guarded([this, client, handed](const cloud::Result<std::string>&) {
        m_fenceInFlight = false;
        // With writes still pending nothing is removed, and a later Update tries again.
        if (client->PendingWrites() != 0)
            return;
        const std::size_t n = std::min(handed, m_unacked.size());
        for (std::size_t i = 0; i < n; ++i)
            engine::Trace::Emit("event_sent", {{"name", m_unacked[i]}});
        m_unacked.erase(m_unacked.begin(), m_unacked.begin() + static_cast<std::ptrdiff_t>(n));
        SaveUnacked();
    }));
}

void CloudServicesManager::OnDestroy() {
    // Expires the weak pointers held by Guarded callbacks, so late client answers no longer touch
    // this object.
    m_alive.reset();
    // At the program's end the client may be gone already (ShutdownServices clears it first).
    if (m_messagingStarted && app && app == g_client)
        app->SetMessageHandler({});
    NetworkSystem::OnDestroy();
}

std::filesystem::path CloudServicesManager::UnackedFile() const {
    return engine::DataDir() / "services" / "events_unacked.json";
}

void CloudServicesManager::LoadUnacked() {
    std::string text;
    // A file that cannot be read, as on a first run, leaves the list empty without a warning.
    if (!engine::ReadWholeFile(UnackedFile(), text))
        return;
    auto json = nlohmann::json::parse(text, nullptr, false);
    // Malformed text also ends here, since a discarded value is not an array.
    if (!json.is_array()) {
        engine::Log().warn("[CloudServicesManager] {} is damaged; starting an empty list", UnackedFile().string());
        return;
    }
    for (const auto& name : json)
        if (name.is_string())
            m_unacked.push_back(name.get<std::string>());
}

void CloudServicesManager::SaveUnacked() const {
    // The error code is not examined: if the folder is missing, the write below fails and logs the
    // reason.
    std::error_code ec;
    std::filesystem::create_directories(UnackedFile().parent_path(), ec);
    std::string error;
    if (!engine::WriteFileAtomically(UnackedFile(), nlohmann::json(m_unacked).dump(), &error))
        engine::Log().warn("[CloudServicesManager] cannot keep the event list: {}", error);
}

} // namespace Brevant
