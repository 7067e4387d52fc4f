/*
 * Decides which network serves each ad format, when ads are loaded and when they may be shown.
 * Start-up goes through the consent gate, waits for the remote config, settles the networks,
 * connects their readiness signals and only then starts the SDKs. After that Update runs the load
 * checks of the formats, and requests go out one at a time with the rest in a queue. Adapters
 * answer through OnAdEvent, which keeps the requested and showing flags that the load checks and
 * the show methods test. Stored play time sets the phase, which holds some formats back.
 */
#include "services/ads/AdsManager.h"

#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "platform/AppFocus.h"
#include "platform/Locale.h"
#include "services/CloudServicesManager.h"
#include "services/EventManager.h"
#include "services/SystemControlBRV.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cmath>
#include <utility>

namespace Brevant {

namespace {
// Chosen by SetInstance and preferred over g_running, the first manager to wake. Neither pointer
// owns its manager, so the destructor clears both.
AdsManager* g_override = nullptr;
AdsManager* g_running = nullptr;

AdsManager& NoAds() {
    // Never started: nothing is in use, so nothing is ever ready. It must not take the
    // single-instance place meant for the services object's manager.
    static AdsManager manager;
    // Runs once, right after the static manager is built. The singleton constructor takes the
    // place only when it is free, so a real manager that already holds it is left alone here.
    static const bool detached = [] {
        if (AdsManager::Base::Instance == &manager)
            AdsManager::Base::Instance = nullptr;
        return true;
    }();
    (void)detached;
    return manager;
}

constexpr std::array<AdsNetworkType, 4> m_allSystemTypes{AdsNetworkType::PRIMARY, AdsNetworkType::FALLBACK,
                                                         AdsNetworkType::SECONDARY, AdsNetworkType::OFFLINE};

double Now() { return engine::Time::realtimeSinceStartup(); }
} // namespace

bool CloudConfigReady() { return CloudServicesManager::Instance && CloudServicesManager::Instance->IsInitialized(); }

cloud::RemoteValue CloudConfigValue(const std::string& key) {
    return CloudServicesManager::Instance ? CloudServicesManager::Instance->GetValue(key) : cloud::RemoteValue{};
}

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// sysconf gives -1 for a value it cannot tell, which becomes 0 here. The product is made in
// double, so a 32-bit long cannot overflow: 1048576 pages of 4096 bytes give 4096 MB.
double SystemMemoryMB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    return static_cast<double>(pages) * static_cast<double>(size) / (1024.0 * 1024.0);
}
} // namespace

// Falls back to the idle manager, so callers get a usable object before any manager has woken and
// after the last one has gone.
AdsManager& AdsManager::Instance() {
    if (g_override)
        return *g_override;
    if (g_running)
        return *g_running;
    return NoAds();
}

void AdsManager::SetInstance(AdsManager* manager) { g_override = manager; }

AdsManager::AdsManager() {
    // A steady clock does not follow changes of the system time, so setting the device's clock
    // cannot make a request time out.
    requestClock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    m_networkTypes.fill(AdsNetworkType::NONE);
    // One full interval in the past, so the first request of a format is not held back: at time 0
    // the difference is already the interval.
    m_lastTimeAdRequested.fill(-m_timeBetweenAdRequests);
    // A negative time means that no request has reached an adapter. Queued requests carry it too,
    // and both the time-out check and the answer handling rely on it.
    m_requestIssuedAt.fill(-1.0);
}

AdsManager::~AdsManager() {
    if (g_running == this)
        g_running = nullptr;
    if (g_override == this)
        g_override = nullptr;
}

void AdsManager::Awake() {
    NetworkSystem::Awake();
    // The first manager to wake keeps the place; a later one does not push it out.
    if (!g_running)
        g_running = this;
    // CheckANR asks this component about earlier runs, and without it finds no ANR to act on.
    if (m_detectANR && !SystemControlBRV::Instance)
        GetNode().AddComponent<SystemControlBRV>();
    // Hooks that were set before the component woke are kept; defaults fill only the empty ones.
    if (!countryCode)
        countryCode = [] { return platform::LocaleCountry(); };
    if (!remoteConfigReady)
        remoteConfigReady = CloudConfigReady;
    if (!remoteConfig)
        remoteConfig = CloudConfigValue;
    m_focus = platform::AppFocus::Changed().Connect([this](bool focused) { OnApplicationPause(focused); });
}

void AdsManager::OnDestroy() {
    // These handlers capture this, so they are cut before the object goes away.
    m_focus.Disconnect();
    m_consentStart.Disconnect();
    m_readiness.clear();
    for (auto& c : m_requestChecks)
        c.Disconnect();
    if (g_running == this)
        g_running = nullptr;
    NetworkSystem::OnDestroy();
}

void AdsManager::Update() {
    // Off until the start-up routine has finished, so no time-out or load check runs on half-made
    // settings.
    if (!m_updateOn)
        return;
    // Ahead of the load checks, so that a request given up in this frame has already freed its
    // slot, or passed it to the next one in the queue.
    CheckRequestTimeouts();
    OnUpdateRequestCheck.Emit();
}

// ---- Log and trace --------------------------------------------------------------------------

void AdsManager::Log(const std::string& text, AdFormat context, bool toPlatformLog) {
    // The flag concerns the engine log alone; listeners of OnLogSent get the text either way.
    if (toPlatformLog)
        engine::Log().info("[Ads][{}] {}", AdFormatName(context), text);
    OnLogSent.Emit(text, context);
}

void AdsManager::Trace(AdFormat format, const char* event, AdsNetworkType network) const {
    engine::Trace::Emit(
        "ad",
        {{"format", AdFormatTraceName(format)}, {"event", event}, {"network", Lower(AdsNetworkTypeName(network))}});
}

// ---- Start-up -------------------------------------------------------------------------------

void AdsManager::Initialize() {
    // A retried start comes through here as well and fills the table afresh from the configured
    // choice, which undoes earlier ANR, region or fallback changes.
    SetAdNetworks(m_adNetworksChoosen);
    if (!consentKit)
        consentKit = std::make_shared<HouseConsentKit>();
    // Connected before UpdateConsentInfo, because a kit that answers inside that call would
    // complete the gate at once, and the gate's signal fires a single time.
    m_consentStart = OnConsentProcessCompleted.Connect([this] { InitializeAdsSystemOnConsentProcessCompleted(); });
    // A retried start after a failed gate opens it again when it completed meanwhile.
    if (m_isConsentProcessCompleted) {
        InitializeAdsSystemOnConsentProcessCompleted();
        return;
    }
    UpdateConsentInfo();
}

void AdsManager::SetAdNetworks(AdNetworksChoosen choice) {
    Log(fmt::format("Settings AdNetworks: {}", AdNetworksChoosenName(choice)));
    using T = AdsNetworkType;
    switch (choice) {
    // FALLBACK is not entered here: a format gets it later through the ANR rule, the region rule
    // or a primary source that is unavailable.
    case AdNetworksChoosen::PRIMARY_FALLBACK: m_networkTypes.fill(T::PRIMARY); break;
    case AdNetworksChoosen::PRIMARY_SECONDARY:
        // Slots follow the AdFormat order: banner, interstitial and rewarded go to SECONDARY,
        // while rewarded interstitial, app-open and native go to PRIMARY.
        m_networkTypes = {T::SECONDARY, T::SECONDARY, T::SECONDARY, T::PRIMARY, T::PRIMARY, T::PRIMARY};
        break;
    case AdNetworksChoosen::NONE: m_networkTypes.fill(T::NONE); break;
    }
    SetUsedAdNetworks();
}

// Formats switched off in m_adsToUse lose their network, and NONE in this table is what
// IsUsingAdFormat takes as not in use.
void AdsManager::SetUsedAdNetworks() {
    for (int f = 0; f < kAdFormatCount; ++f)
        if (!m_adsToUse[static_cast<std::size_t>(f)])
            m_networkTypes[static_cast<std::size_t>(f)] = AdsNetworkType::NONE;
}

// Disabled formats are passed over, so an ANR or region rule cannot switch them on again.
void AdsManager::SetAllFormatsAdNetwork(AdsNetworkType network) {
    for (std::size_t f = 0; f < kAdFormatCount; ++f)
        if (m_adsToUse[f])
            m_networkTypes[f] = network;
}

void AdsManager::InitializeAdsSystemOnConsentProcessCompleted() {
    // Reached by the signal or directly from a retried Initialize; cutting the connection keeps
    // one start from launching the routine twice.
    m_consentStart.Disconnect();
    StartRoutine(WaitForRemoteConfigAndInitialize());
}

engine::Routine AdsManager::WaitForRemoteConfigAndInitialize() {
    Log("Testing remote config availability...");
    const double start = Now();
    // Ends as soon as the config is ready, or when MAX_WAIT_SECONDS have gone by. Start-up goes on
    // in both cases, since defaults stand in for a config that cannot be read.
    while (Now() - start < MAX_WAIT_SECONDS && !remoteConfigReady())
        co_await engine::WaitForSecondsRealtime(WAIT_SECONDS_INTERVAL);

    GetAdsInfoFromRemoteConfig();
    // The ANR rule wins: once it has chosen the networks, the region is not looked at, or it could
    // overwrite that choice.
    if (!CheckANR())
        CheckRegion();
    // Must follow the ANR and region rules, because it checks the final choice and takes out
    // formats their network cannot serve.
    SetAdsSystems();
    // Must come before InitializeSDKs: a network that becomes ready inside its own start call
    // would otherwise signal to nobody.
    RegisterToEventsOnSDKInitialized();
    SetAdIds();
    // A size set beforehand is kept. If the system cannot tell either, the size stays 0 and the
    // device counts as low-end for any limit above 0.
    if (device.totalMemoryMB <= 0)
        device.totalMemoryMB = SystemMemoryMB();
    const double memoryGB = device.totalMemoryMB / 1024.0;
    Log(fmt::format("Device memory: {} GB", memoryGB));
    // With every phase time at 0, a stored play time of 0 already meets the last phase's condition
    // in InitPhases, so the run begins in NORMAL_CPM.
    if (m_avoidNoAdsPhaseForTest) {
        m_adsInfo.TimeNoAds = m_adsInfo.TimeHighCPM = m_adsInfo.TimeMediumCPM = 0;
        m_adsInfo.LowEndTimeNoAds = m_adsInfo.LowEndTimeHighCPM = m_adsInfo.LowEndTimeMediumCPM = 0;
        m_adsInfo.TimeBetweenFullScreenAds = 1;
    }
    // A device exactly at the limit is high-end: with a limit of 4, 3072 MB is 3 GB and low-end,
    // while 4096 MB is not.
    m_isLowMemoryDevice = memoryGB < m_adsInfo.RAM_Limit_GB;
    Log(fmt::format("Time between fullscreen ads: {}", m_adsInfo.TimeBetweenFullScreenAds));
    Log(fmt::format("{}-end device (Limit: {}GB)", m_isLowMemoryDevice ? "Low" : "High", m_adsInfo.RAM_Limit_GB));
    Log(fmt::format("NoAds time. high-end: {}. low-end: {}", m_adsInfo.TimeNoAds, m_adsInfo.LowEndTimeNoAds));
    Log(fmt::format("HighCPM time. high-end: {}. low-end: {}", m_adsInfo.TimeHighCPM, m_adsInfo.LowEndTimeHighCPM));
    Log(fmt::format("MediumCPM time. high-end: {}. low-end: {}", m_adsInfo.TimeMediumCPM,
                    m_adsInfo.LowEndTimeMediumCPM));
    InitPhases();
    InitializeSDKs();
    m_updateOn = true;
}

void AdsManager::GetAdsInfoFromRemoteConfig() {
    Log("Retrieving AdsInfo");
    std::optional<RemoteConfigStructure> read;
    // A key that does not exist and a text that gives no structure end alike, with the default
    // settings.
    if (const cloud::RemoteValue v = remoteConfig(REMOTE_CONFIG_JSON_NAME); v.exists)
        read = RemoteConfigStructure::Parse(v.text);
    if (read) {
        m_adsInfo = *read;
        m_adsInfoRetrieved = true;
        Log("[AdsManager.GetAdsInfoFromRemoteConfig] SUCCESS");
    } else {
        Log(fmt::format(
            "[AdsManager.GetAdsInfoFromRemoteConfig]: ERROR retrieving json from RemoteConfig with key '{}'",
            REMOTE_CONFIG_JSON_NAME));
        m_adsInfo = RemoteConfigStructure{};
    }
    // Applied to read and default settings alike, before any of the times is used.
    m_adsInfo.RemoveNegatives();
}

// Returns true only when it has replaced the networks itself; false leaves the decision to
// CheckRegion. Of the configured actions, a number outside the two named cases lands in the
// default and changes nothing.
bool AdsManager::CheckANR() {
    if (!SystemControlBRV::Instance || !SystemControlBRV::Instance->HadANR())
        return false;
    switch (static_cast<ActionsWithANR>(m_adsInfo.ActionWithANR)) {
    case ActionsWithANR::NOADS:
        Log("User experienced ANRs before, Ads will be disabled");
        SetAllFormatsAdNetwork(AdsNetworkType::NONE);
        return true;
    case ActionsWithANR::CHANGE_TO_FALLBACK:
        Log("User experienced ANRs before, Ads will be served by the FALLBACK network");
        SetAllFormatsAdNetwork(AdsNetworkType::FALLBACK);
        return true;
    default: Log("User experienced ANRs before, but Ads will continue normally"); return false;
    }
}

void AdsManager::CheckRegion() {
    m_locationInfo = GetLocationInfo();
    if (m_locationInfo._region == Region::RUSSIA)
        SetAllFormatsAdNetwork(AdsNetworkType::FALLBACK);
}

LocationInfo AdsManager::GetLocationInfo() {
    LocationInfo info;
    info._countryCode = countryCode ? countryCode() : std::nullopt;
    engine::Log().info("Locale country code: {}", info._countryCode.value_or(""));
    // Only the exact code "RU" matches, so an unknown country counts as NON_RUSSIA. A debug region
    // set below replaces the result but leaves the country code as read.
    info._region = info._countryCode == std::optional<std::string>("RU") ? Region::RUSSIA : Region::NON_RUSSIA;
    if (m_debugRegion != Region::NONE) {
        Log(fmt::format("FORCED REGION: {}", RegionName(m_debugRegion)));
        info._region = m_debugRegion;
    }
    Log(fmt::format("Country: {}, Region: {}", info._countryCode.value_or("UNKNOWN"), RegionName(info._region)));
    return info;
}

// For each network type the first component on this node with that type and an active SDK is
// taken, and further ones of the type are ignored. The map is rebuilt from nothing, so a retried
// start keeps no stale entry.
void AdsManager::SetAdsSystems() {
    m_adsNetworks.clear();
    for (AdsNetworkType kind : m_allSystemTypes) {
        for (const auto& c : GetNode().Components()) {
            auto* network = c->As<AdsNetwork>();
            if (!network || network->NetworkName() != kind || !network->IsSDKActive())
                continue;
            network->SetManager(this);
            m_adsNetworks.emplace(kind, network);
            break;
        }
    }
    CorrectUnsuportedAdFormats();
}

void AdsManager::CorrectUnsuportedAdFormats() {
    for (int f = 0; f < kAdFormatCount; ++f) {
        const auto format = static_cast<AdFormat>(f);
        // A reference into the table, so writing NONE below switches the format off for every
        // later lookup.
        AdsNetworkType& type = m_networkTypes[Index(format)];
        if (!m_adsToUse[Index(format)] || type == AdsNetworkType::NONE)
            continue;
        auto it = m_adsNetworks.find(type);
        // A format whose network is not on the object is not served (instead of a failed lookup).
        if (it == m_adsNetworks.end()) {
            Log(fmt::format("{} is not available for ad format: {}", AdsNetworkTypeName(type), AdFormatName(format)),
                format);
            type = AdsNetworkType::NONE;
        } else if (!it->second->HasAd(format)) {
            Log(fmt::format("{} does not support ad format: {}", AdsNetworkTypeName(type), AdFormatName(format)),
                format);
            type = AdsNetworkType::NONE;
        }
    }
}

void AdsManager::RegisterToEventsOnSDKInitialized() {
    // A retried start comes this way again. Old connections and the old count must go first, or
    // one SDK would be counted more than once.
    m_readiness.clear();
    networkSDKsInitialized = 0;
    for (auto& [type, network] : m_adsNetworks)
        m_readiness.push_back(network->OnSDKInitialized.Connect([this] { CheckNetworkInitialization(); }));
    // A second set of listeners, one per served format: readiness of its network starts the load
    // checks, or for a banner brings up one that was asked for earlier.
    for (int f = 0; f < kAdFormatCount; ++f) {
        const auto format = static_cast<AdFormat>(f);
        AdsNetwork* network = TryGetNetwork(format);
        if (!network)
            continue;
        if (format == AdFormat::BANNER)
            m_readiness.push_back(network->OnSDKInitialized.Connect([this] { CheckShowBannerOnInitialize(); }));
        else
            m_readiness.push_back(network->OnSDKInitialized.Connect([this, format] { RegisterUpdateRequest(format); }));
    }
}

// The manager passes only when all networks in the map have reported, including those that serve
// no format. With two of them the first report gives 1, which is too few, and the second gives 2
// and passes.
void AdsManager::CheckNetworkInitialization() {
    ++networkSDKsInitialized;
    if (networkSDKsInitialized < static_cast<int>(m_adsNetworks.size()))
        return;
    InitializationPass();
}

void AdsManager::SetAdIds() {
    for (auto& [type, network] : m_adsNetworks) {
        if (m_testAds)
            network->SetTestIds();
        else
            network->SetIds();
    }
}

void AdsManager::InitPhases() {
    // Play time adds up over runs, so a player who has used up the early phases starts directly in
    // a later one.
    m_lastStoredTime = engine::PlayerPrefs::Shared().GetInt(PLAYED_TIME_PPKEY, 0);
    const int n = m_adsInfo.GetTimeNoAds(m_isLowMemoryDevice);
    const int h = m_adsInfo.GetTimeHighCPM(m_isLowMemoryDevice);
    const int m = m_adsInfo.GetTimeMediumCPM(m_isLowMemoryDevice);
    const int t = m_lastStoredTime;
    // The phase lengths lie end to end on the play-time line. With 600, 300 and 300 seconds, 599
    // is NO_ADS, 600 HIGH_CPM, 900 MEDIUM_CPM and 1200 NORMAL_CPM. The tests run from the far end,
    // so a phase of length 0 is skipped: without HIGH_CPM time, 600 is already MEDIUM_CPM.
    if (t < n)
        m_currentAdPhase = AdPhase::NO_ADS;
    else if (t >= n + h + m)
        m_currentAdPhase = AdPhase::NORMAL_CPM;
    else if (t >= n + h)
        m_currentAdPhase = AdPhase::MEDIUM_CPM;
    else
        m_currentAdPhase = AdPhase::HIGH_CPM;
    Log(fmt::format("{} phase started", AdPhaseName(m_currentAdPhase)));
    // NORMAL_CPM is the last phase, so there is nothing left to time and the stored play time
    // stops growing.
    if (m_currentAdPhase != AdPhase::NORMAL_CPM)
        StartRoutine(PhaseTimer());
}

// Real time: a paused table still counts as play time.
engine::Routine AdsManager::PhaseTimer() {
    while (m_currentAdPhase != AdPhase::NORMAL_CPM) {
        co_await engine::WaitForSecondsRealtime(PHASES_ELAPSED_SECONDS);
        m_lastStoredTime += PHASES_ELAPSED_SECONDS;
        // Saved at each step, so quitting loses less than about one step of play time.
        engine::PlayerPrefs::Shared().SetInt(PLAYED_TIME_PPKEY, m_lastStoredTime);
        engine::PlayerPrefs::Shared().Save();
        // Compared with the total play time over all runs, not with the time spent in this phase.
        if (m_lastStoredTime < m_adsInfo.GetPhaseTime(m_currentAdPhase, m_isLowMemoryDevice))
            continue;
        // Relies on consecutive enum values: NO_ADS, -1, becomes HIGH_CPM, 0, and so on up to
        // NORMAL_CPM, 2, which ends the loop. One step moves on by one phase at most.
        m_currentAdPhase = static_cast<AdPhase>(static_cast<int>(m_currentAdPhase) + 1);
        Log(fmt::format("{} phase started", AdPhaseName(m_currentAdPhase)));
        OnAdPhaseChanged.Emit(m_currentAdPhase);
        // A banner asked for during NO_ADS was only noted, so the change of phase has to bring it
        // up.
        if (IsUsingAdFormat(AdFormat::BANNER) && m_hasToShowBanner && !IsBannerShowing())
            ResetBannerSystem();
    }
}

void AdsManager::InitializeSDKs() {
    // Puts the last show one gap into the past, so the first interstitial need not wait: with a
    // gap of 30, one second into the run gives 31, which is more than 30.
    m_lastTimeFullScreenAdShown = -static_cast<double>(TimeBetweenFullScreenAdShow());
    for (auto& [type, network] : m_adsNetworks)
        network->InitializeSDK();
}

// ---- Lookup ---------------------------------------------------------------------------------

float AdsManager::TimeBetweenFullScreenAdShow() const {
    return m_adsInfo.TimeBetweenFullScreenAds < 0 ? 0.0f : m_adsInfo.TimeBetweenFullScreenAds;
}

bool AdsManager::IsUsingAdFormat(AdFormat format) const {
    // NONE is tested first because it is -1 and has no slot in the table.
    return format != AdFormat::NONE && m_networkTypes[Index(format)] != AdsNetworkType::NONE;
}

AdsNetworkType AdsManager::GetAdsNetworkType(AdFormat format) const {
    return format == AdFormat::NONE ? AdsNetworkType::NONE : m_networkTypes[Index(format)];
}

// Null when the format has no network or when its network is not on the node, so callers test the
// result unless an earlier check has already proved it.
AdsNetwork* AdsManager::TryGetNetwork(AdFormat format) const {
    auto it = m_adsNetworks.find(GetAdsNetworkType(format));
    return it == m_adsNetworks.end() ? nullptr : it->second;
}

bool AdsManager::IsTablet() {
    const DeviceInfo& d = Instance().device;
    return IsTablet(d.screenWidth, d.screenHeight, d.dpi);
}

bool AdsManager::IsTablet(float width, float height, float dpi) { return IsTabletScreen(width, height, dpi); }

// ---- Low memory -----------------------------------------------------------------------------

void AdsManager::OnLowMemory() {
    // Only the first warning is reported. The flag is set before the EventManager test, so a
    // warning without that manager uses up the report as well.
    if (m_hasLowMemoryWarning)
        return;
    m_hasLowMemoryWarning = true;
    if (!EventManager::Instance)
        return;
    const double mb = device.totalMemoryMB > 0 ? device.totalMemoryMB : SystemMemoryMB();
    // Whole gigabytes, for example 2560 MB is 2.5 and gives 2, while 3584 MB is 3.5 and gives 4.
    const double gb = std::nearbyint(mb / 1024.0); // halves to even under the default rounding mode
    EventManager::Instance->Send("low_memory", {EventManager::Parameter("memory", fmt::format("{}", gb)),
                                                EventManager::Parameter("model", device.model),
                                                EventManager::Parameter("action", "none")});
}

// ---- Consent gate ---------------------------------------------------------------------------

void AdsManager::UpdateConsentInfo() {
    ConsentRequestParameters parameters;
    parameters.tagForUnderAgeOfConsent = m_tagForChildDirectedTreatment;
    parameters.countryCode = countryCode ? countryCode() : std::nullopt;
    // The answer may come after the manager has been destroyed. The weak handle on m_alive has
    // then expired, and the callback leaves without touching this. The other consent callbacks use
    // the same guard.
    consentKit->RequestConsentInfoUpdate(
        parameters, [this, alive = std::weak_ptr<int>(m_alive)](const std::optional<ConsentFormError>& e) {
            if (!alive.expired())
                OnConsentInfoUpdated(e);
        });
}

void AdsManager::TraceConsent() {
    engine::Trace::Emit("consent", {{"status", ConsentStatusName(consentKit->GetConsentStatus())}});
}

void AdsManager::OnConsentInfoUpdated(const std::optional<ConsentFormError>& error) {
    // Misconfiguration is the one error that lets start-up go on; any other ends this start in
    // FAIL, and the base class may then retry.
    if (error && error->code == ConsentKit::kErrorMisconfiguration) {
        Log(fmt::format("Error {}: Publishers misconfig. Initialize Ad System", error->code));
        // Without a consent answer ads may run, but never personalised.
        m_nonPersonalizedOnly = true;
        Log("Consent unknown: non-personalised ads only");
        TraceConsent();
        CompleteConsentProcess();
        return;
    }
    if (error) {
        Log(fmt::format("Error {}: Unkown", error->code));
        InitializationFail();
        return;
    }
    Log("Consent info updated");
    const PrivacyOptionsRequirementStatus privacy = consentKit->GetPrivacyOptionsRequirementStatus();
    Log(fmt::format("PrivacyOptionsRequirementStatus: {}", PrivacyOptionsRequirementStatusName(privacy)));
    // Only remembered here; the option to change the consent is announced once the form load has
    // answered.
    if (privacy == PrivacyOptionsRequirementStatus::Required)
        m_userUnderGDPR = true;
    TraceConsent();
    // The form is loaded whatever the status is, and the handler decides whether it has to be
    // shown.
    consentKit->LoadConsentForm([this, alive = std::weak_ptr<int>(m_alive)](std::shared_ptr<ConsentForm> form,
                                                                            const std::optional<ConsentFormError>& e) {
        if (!alive.expired())
            OnConsentFormLoadedOnInitialize(std::move(form), e);
    });
}

// Tests and logs in one call, so callers need no log line of their own.
bool AdsManager::HasConsentFormError(const std::optional<ConsentFormError>& error) {
    if (!error)
        return false;
    Log(fmt::format("Error loading consent form. Error code: {}. Error msg:{}", error->code, error->message));
    return true;
}

void AdsManager::EnableConsentModification() {
    m_isConsentFormModificationEnabled = true;
    OnConsentFormModificationEnabled.Emit();
}

void AdsManager::OnConsentFormLoadedOnInitialize(std::shared_ptr<ConsentForm> form,
                                                 const std::optional<ConsentFormError>& error) {
    if (m_userUnderGDPR)
        EnableConsentModification();
    // Called for its log line alone: the next step depends on the status and on whether a form
    // arrived, not on the error.
    HasConsentFormError(error);
    const ConsentStatus status = consentKit->GetConsentStatus();
    engine::Log().info("[AdsManager] ConsentStatus = {}", ConsentStatusName(status));
    if (status == ConsentStatus::NotRequired || status == ConsentStatus::Obtained) {
        EndConsentProcess();
        return;
    }
    if (!form) {
        // Consent is needed and there is no form to ask with: go on, never personalised.
        m_nonPersonalizedOnly = true;
        Log("Consent form unavailable: non-personalised ads only");
        CompleteConsentProcess();
        return;
    }
    m_consentForm = std::move(form);
    // With manual showing the form waits in m_consentForm, and the gate stays open until
    // ShowConsentFormToInitialize is called. A call made before the form arrived is remembered in
    // the flag and has it shown here.
    if (!m_manualConsentShow || m_allowToShowConsentForm)
        ShowWaitingConsentForm();
}

void AdsManager::ShowWaitingConsentForm() {
    if (!m_consentForm)
        return;
    // The local copy keeps the form alive during Show, since the dismissal handler drops
    // m_consentForm and may run before Show returns.
    std::shared_ptr<ConsentForm> form = m_consentForm;
    engine::Trace::Emit("consent", {{"status", "FormShown"}});
    form->Show([this, alive = std::weak_ptr<int>(m_alive)](const std::optional<ConsentFormError>& e) {
        if (!alive.expired())
            OnConsentDismissedOnInitialize(e);
    });
}

void AdsManager::OnConsentDismissedOnInitialize(const std::optional<ConsentFormError>& error) {
    m_consentForm.reset();
    // A form that reports an error counts as no answer, so the start fails instead of running ads
    // on a guess.
    if (HasConsentFormError(error)) {
        InitializationFail();
        return;
    }
    TraceConsent();
    EndConsentProcess();
}

void AdsManager::EndConsentProcess() {
    if (!consentKit->CanRequestAds()) {
        Log("Cannot request Ads");
        InitializationFail();
        return;
    }
    Log("Can request Ads");
    // Stored before the gate completes, because CompleteConsentProcess passes the consent on to
    // the cloud services.
    m_nonPersonalizedOnly = !consentKit->Personalised();
    CompleteConsentProcess();
}

void AdsManager::CompleteConsentProcess() {
    // The gate completes once per manager. Its listeners are dropped after the signal, and a
    // retried Initialize looks at this flag instead of waiting for it.
    if (m_isConsentProcessCompleted)
        return;
    m_isConsentProcessCompleted = true;
    // Told before the signal, so the cloud services know the consent when ad start-up begins.
    if (CloudServicesManager::Instance)
        CloudServicesManager::Instance->SetConsent(PersonalizedAdsAllowed());
    OnConsentProcessCompleted.Emit();
    OnConsentProcessCompleted.DisconnectAll();
}

void AdsManager::ShowConsentFormToInitialize() {
    engine::Log().info("[AdsManager] Manual Consent Initialization");
    m_allowToShowConsentForm = true;
    ShowWaitingConsentForm();
}

void AdsManager::ShowConsentForm() {
    if (!consentKit)
        return;
    consentKit->LoadConsentForm([this, alive = std::weak_ptr<int>(m_alive)](const std::shared_ptr<ConsentForm>& form,
                                                                            const std::optional<ConsentFormError>& e) {
        if (alive.expired())
            return;
        // An on-demand form that cannot load leaves the earlier choice as it was.
        if (HasConsentFormError(e) || !form)
            return;
        // The guard is passed on and tested again, because the manager may go away while the form
        // is open. The new choice applies without another start.
        form->Show([this, alive](const std::optional<ConsentFormError>& dismissed) {
            if (alive.expired() || HasConsentFormError(dismissed))
                return;
            TraceConsent();
            m_nonPersonalizedOnly = !consentKit->Personalised();
            if (CloudServicesManager::Instance)
                CloudServicesManager::Instance->SetConsent(PersonalizedAdsAllowed());
        });
    });
}

// ---- Requests -------------------------------------------------------------------------------

void AdsManager::RegisterUpdateRequest(AdFormat format) {
    // Banners stay out of the per-frame checks; they are loaded on demand through RequestBanner.
    if (!IsUsingAdFormat(format) || format == AdFormat::BANNER)
        return;
    engine::Connection& c = m_requestChecks[Index(format)];
    // One subscription per format is enough; a second would run the check twice in each frame.
    if (c.Connected())
        return;
    c = OnUpdateRequestCheck.Connect([this, format] { UpdateRequest(format); });
}

void AdsManager::UnregisterUpdateRequest(AdFormat format) { m_requestChecks[Index(format)].Disconnect(); }

bool AdsManager::IsAnyFormatRequested() const {
    for (bool r : m_requestedAdFormat)
        if (r)
            return true;
    return false;
}

// Runs in each update while the format is subscribed. An early return keeps the subscription, so
// the same tests are made again in the next frame until a request goes out.
void AdsManager::UpdateRequest(AdFormat format) {
    AdsNetwork* network = TryGetNetwork(format);
    if (!network || !network->IsSDKInitialized())
        return;
    // The two rewarded formats are not held back by the phase, so they load even during NO_ADS.
    const bool phaseGate =
        format == AdFormat::INTERSTITIAL || format == AdFormat::APP_OPEN_AD || format == AdFormat::NATIVE_AD;
    if (phaseGate && m_currentAdPhase == AdPhase::NO_ADS)
        return;
    // Measured from when the last request was issued, not from its answer, so a source that fails
    // at once is not asked again in every frame.
    if (Now() - m_lastTimeAdRequested[Index(format)] < m_timeBetweenAdRequests)
        return;
    // A native ad may be replaced while one is on display; other formats wait until theirs has
    // closed.
    if (format != AdFormat::NATIVE_AD && m_showingAdFormat[Index(format)])
        return;
    if (IsAdFormatRequested(format)) {
        Log(fmt::format("{} ad already requested and waiting for response", AdFormatName(format)), format);
        return;
    }
    switch (format) {
    case AdFormat::INTERSTITIAL:
        if (network->IsInterstitialAdLoaded()) {
            Log("Interstitial already loaded. Request interstitial cancelled", format);
            return;
        }
        Log(AdPhaseName(m_currentAdPhase), format);
        break;
    case AdFormat::REWARDED:
        if (network->IsRewardedAdLoaded()) {
            Log("Rewarded already loaded. Request rewarded cancelled", format);
            return;
        }
        Log("Requesting rewarded ad...", format);
        break;
    case AdFormat::REWARDED_INTERSTITIAL:
        if (network->IsRewardedInterstitialAdLoaded()) {
            Log("Rewarded Interstitial already loaded. Request rewarded interstitial cancelled", format);
            return;
        }
        Log("Requesting rewarded interstitial ad...", format);
        break;
    case AdFormat::APP_OPEN_AD:
        if (network->IsAppOpenAdLoaded()) {
            // The ratio of 3600 seconds makes the unit hours: loaded at 08:00 and tested at 09:30
            // gives 1.5. An ad that has reached the age limit is destroyed and requested anew,
            // while a younger one cancels the request.
            const double hours =
                std::chrono::duration<double, std::ratio<3600>>(utcNow() - m_appOpenAdLoadTime).count();
            if (hours < APP_OPEN_ADD_MAX_HOURS_LOADED) {
                Log("OpenAppAd already loaded. Request APP_OPEN_AD cancelled", format);
                return;
            }
            Log(fmt::format("{} passed since last APP_OPEN_AD loaded. Destroying APP_OPEN_AD", hours), format);
            network->SystemDestroyAppOpenAd();
        }
        Log("Requesting new APP_OPEN_AD...", format);
        break;
    case AdFormat::NATIVE_AD:
        // The resources came from the old ad, so they are released before that ad is destroyed and
        // a new one requested.
        if (m_nativeAdResources) {
            m_nativeAdResources->Destroy();
            m_nativeAdResources.reset();
        }
        if (network->IsNativeAdLoaded())
            network->SystemDestroyNativeAd();
        break;
    default: return;
    }
    // Off before the request: an adapter that answers at once may subscribe the check again.
    UnregisterUpdateRequest(format);
    IssueRequest(format);
}

// Sends the request now if no other format is waiting for an answer, otherwise queues it. With an
// interstitial in flight, a rewarded request is marked as requested and waits; the interstitial's
// answer then runs its create step through AdvanceRequestQueue.
void AdsManager::IssueRequest(AdFormat format) {
    auto create = [this, format] {
        AdsNetwork* network = TryGetNetwork(format);
        if (!network) {
            // Its network went away while the request waited: nothing is in flight for it.
            m_requestedAdFormat[Index(format)] = false;
            AdvanceRequestQueue();
            return;
        }
        // Stamped before CreateAd, because an adapter may answer inside that call and OnAdEvent
        // ignores answers to a request without a valid time.
        m_requestIssuedAt[Index(format)] = requestClock();
        Trace(format, "requested", network->NetworkName());
        network->CreateAd(format);
    };
    // Read before this format's own flag is set. Otherwise the request would see itself as in
    // flight and queue behind nothing, with no answer to set it free.
    const bool queue = IsAnyFormatRequested();
    m_requestedAdFormat[Index(format)] = true;
    m_lastTimeAdRequested[Index(format)] = Now();
    // Negative while it waits, so time spent in the queue does not count towards the time-out.
    m_requestIssuedAt[Index(format)] = -1.0;
    if (queue)
        ad_request_queue.push_back({format, std::move(create)});
    else
        create();
}

void AdsManager::AdvanceRequestQueue() {
    if (ad_request_queue.empty())
        return;
    // Taken out of the queue before it runs, because create may get its answer at once and come
    // back here for the next entry.
    QueuedRequest next = std::move(ad_request_queue.front());
    ad_request_queue.pop_front();
    next.create();
}

void AdsManager::CheckRequestTimeouts() {
    const double now = requestClock();
    for (int f = 0; f < kAdFormatCount; ++f) {
        const auto format = static_cast<AdFormat>(f);
        const double issued = m_requestIssuedAt[Index(format)];
        // Passes over formats with no request, requests still in the queue, and those within their
        // time.
        if (!m_requestedAdFormat[Index(format)] || issued < 0 || now - issued < REQUEST_TIMEOUT_SECONDS)
            continue;
        Log(fmt::format("{} request got no answer in {} s: counted as a failed load", AdFormatName(format),
                        REQUEST_TIMEOUT_SECONDS),
            format);
        // The adapter forgets the request, so a late answer finds nothing to fill.
        if (AdsNetwork* network = TryGetNetwork(format))
            network->DestroyAd(format);
        AdCallbackInfo info{GetAdsNetworkType(format), {}, std::string("timeout")};
        // Silence is treated like a source that is down, which allows the move to FALLBACK. The
        // failure then takes the normal path through OnAdEvent, which frees the slot and starts
        // the next request.
        info.sourceUnavailable = true;
        OnAdEvent(format, AdEvent::LoadFailed, info);
    }
}

void AdsManager::MoveToFallbackAfterFailure(AdFormat format, const AdCallbackInfo& info) {
    // A failure that does not mark its source as unavailable changes nothing. Only a format on
    // PRIMARY can move, so it does not move a second time.
    if (!info.sourceUnavailable || GetAdsNetworkType(format) != AdsNetworkType::PRIMARY)
        return;
    auto it = m_adsNetworks.find(AdsNetworkType::FALLBACK);
    // Without a fallback that has this format the table stays as it is, and PRIMARY is asked again
    // later.
    if (it == m_adsNetworks.end() || !it->second->HasAd(format))
        return;
    Log(fmt::format("{}: the primary source is unavailable, FALLBACK serves it for the rest of the run",
                    AdFormatName(format)),
        format);
    m_networkTypes[Index(format)] = AdsNetworkType::FALLBACK;
    // The fallback's readiness may not have started this format's checks.
    if (!it->second->IsSDKInitialized() && format != AdFormat::BANNER)
        m_readiness.push_back(it->second->OnSDKInitialized.Connect([this, format] { RegisterUpdateRequest(format); }));
}

// ---- Adapter callbacks ----------------------------------------------------------------------

namespace {
// Builds tags such as "[Interstitial.OnLoadedEvent]". The pointer is good only until the next call
// on the same thread, so the caller copies it at once. The names follow the AdFormat order, and
// NONE must not get here because it would index before the table.
const char* Tag(AdFormat format, AdEvent event) {
    static constexpr const char* kNames[kAdFormatCount] = {
        "Banner", "Interstitial", "Rewarded", "RewardedInterstitial", "AppOpenAd", "NativeAd"};
    static thread_local std::string tag;
    const char* e = "";
    switch (event) {
    case AdEvent::Loaded: e = "OnLoadedEvent"; break;
    case AdEvent::LoadFailed: e = "OnFailedToLoadEvent"; break;
    case AdEvent::Shown: e = format == AdFormat::APP_OPEN_AD ? "OnOpeningEvent" : "OnShowEvent"; break;
    case AdEvent::FailedToShow: e = "OnFailedToShowEvent"; break;
    case AdEvent::Impression: e = format == AdFormat::BANNER ? "OnImpressionEvent" : "OnImpressionRecordedEvent"; break;
    case AdEvent::Clicked: e = format == AdFormat::NATIVE_AD ? "OnClickEvent" : "OnClickedEvent"; break;
    case AdEvent::Closed: e = "OnClosedEvent"; break;
    case AdEvent::EarnedReward: e = "OnEarnedReward"; break;
    }
    tag = fmt::format("[{}.{}]", kNames[static_cast<int>(format)], e);
    if (format == AdFormat::BANNER && (event == AdEvent::LoadFailed || event == AdEvent::FailedToShow))
        tag += ":";
    return tag.c_str();
}
} // namespace

void AdsManager::OnAdEvent(AdFormat format, AdEvent event, const AdCallbackInfo& info) {
    if (format == AdFormat::NONE)
        return;
    const std::size_t i = Index(format);
    Log(std::string(Tag(format, event)) + info.Display(), format);
    // Closing one of these formats restarts the gap between full-screen ads; an app-open ad does
    // not count.
    const bool fullScreenGap =
        format == AdFormat::INTERSTITIAL || format == AdFormat::REWARDED || format == AdFormat::REWARDED_INTERSTITIAL;
    const bool rewardedFormat = format == AdFormat::REWARDED || format == AdFormat::REWARDED_INTERSTITIAL;

    switch (event) {
    case AdEvent::Loaded:
    case AdEvent::LoadFailed: {
        // An answer nobody waits for (it came after its time-out, or its retry still waits in
        // the queue) changes nothing.
        if (!m_requestedAdFormat[i] || m_requestIssuedAt[i] < 0) {
            Log(fmt::format("{} answer without a request in flight: ignored", AdFormatName(format)), format);
            return;
        }
        // Cleared before any signal goes out, so a listener that asks for the next ad is not told
        // that one is still pending.
        m_requestedAdFormat[i] = false;
        m_requestIssuedAt[i] = -1.0;
        if (event == AdEvent::Loaded) {
            Trace(format, "loaded", info.type);
            if (format == AdFormat::APP_OPEN_AD)
                m_appOpenAdLoadTime = utcNow();
            if (format == AdFormat::NATIVE_AD)
                if (AdsNetwork* network = TryGetNetwork(format))
                    m_nativeAdResources = network->RetrieveNativeAdResources();
            // Comes after the load time and the native resources are stored, so listeners can use
            // the new ad at once.
            OnLoaded[i].Emit();
            if (format == AdFormat::BANNER) {
                // A banner has no separate show step after loading: if it is still wanted it goes
                // on screen here, and if HideBanner came meanwhile it stays loaded but hidden.
                m_showingAdFormat[i] = m_hasToShowBanner;
                if (AdsNetwork* network = TryGetNetwork(format)) {
                    if (m_hasToShowBanner) {
                        network->SystemShowBanner();
                        Trace(format, "shown", info.type);
                        OnShown[i].Emit();
                    } else {
                        network->SystemHideBanner();
                    }
                }
            }
        } else {
            Trace(format, "failed", info.type);
            OnFailedToLoad[i].Emit();
            // Moves the format before its checks are subscribed again, so the next request already
            // goes to the new network.
            MoveToFallbackAfterFailure(format, info);
            if (format != AdFormat::BANNER)
                RegisterUpdateRequest(format);
        }
        // Last, when this format's state is settled, because the next request may be answered
        // inside the call.
        AdvanceRequestQueue();
        return;
    }
    case AdEvent::Shown:
        // For REWARDED the flag set by ShowFullScreen stands.
        if (format != AdFormat::REWARDED)
            m_showingAdFormat[i] = true;
        // A banner's trace and signal are sent where it is put on screen, so reporting them here
        // would double them.
        if (format != AdFormat::BANNER) {
            Trace(format, "shown", info.type);
            OnShown[i].Emit();
        }
        return;
    case AdEvent::FailedToShow:
        m_showingAdFormat[i] = false;
        if (format != AdFormat::BANNER)
            Trace(format, "failed", info.type);
        // The callback was kept for this show alone; it must not pay out on a later one.
        if (rewardedFormat && m_rewardedFormat == format) {
            m_rewardedCallback = nullptr;
            m_rewardedFormat = AdFormat::NONE;
        }
        // The loaded ad stays for the next show; only one the failed show used up is replaced.
        if (format != AdFormat::BANNER)
            if (AdsNetwork* network = TryGetNetwork(format); network && !network->IsAdLoaded(format))
                RegisterUpdateRequest(format);
        return;
    case AdEvent::Impression: OnImpression[i].Emit(); return;
    case AdEvent::Clicked:
        // The click opens an address that may take the player out of the app. The flag makes the
        // next app-open attempt step aside once, so the return is not met with another ad.
        if (format != AdFormat::REWARDED)
            m_appPausedInternally = true;
        OnClicked[i].Emit();
        return;
    case AdEvent::Closed:
        // The gap between full-screen ads is counted from the closing, not the opening, so a long
        // ad does not use it up.
        if (fullScreenGap)
            m_lastTimeFullScreenAdShown = Now();
        m_showingAdFormat[i] = false;
        if (format != AdFormat::BANNER)
            Trace(format, "closed", info.type);
        // This show's reward can no longer be earned.
        if (rewardedFormat && m_rewardedFormat == format) {
            m_rewardedCallback = nullptr;
            m_rewardedFormat = AdFormat::NONE;
        }
        if (format != AdFormat::BANNER) {
            OnClosed[i].Emit();
            // The used ad is replaced from now on; while it was showing, the load check would have
            // held the request back.
            RegisterUpdateRequest(format);
        }
        return;
    case AdEvent::EarnedReward: {
        if (!rewardedFormat)
            return;
        // Only the show on screen pays, and only once.
        if (m_rewardedFormat != format || !m_showingAdFormat[i]) {
            Log("Reward without its rewarded show on screen: not paid", format);
            return;
        }
        Trace(format, "rewarded", info.type);
        // Moved out before the call, so a callback that starts another rewarded show can store a
        // new one without losing it.
        std::function<void()> callback = std::move(m_rewardedCallback);
        // A moved-from std::function may still hold something, so it is emptied explicitly and
        // cannot run a second time.
        m_rewardedCallback = nullptr;
        if (callback)
            callback();
        OnRewardEarned.Emit();
        return;
    }
    }
}

// ---- Showing --------------------------------------------------------------------------------

void AdsManager::ShowInterstitialAd() {
    const AdFormat f = AdFormat::INTERSTITIAL;
    // Counts each call, including those refused below.
    ++interstitialRequests;
    if (m_currentAdPhase == AdPhase::NO_ADS || !IsUsingAdFormat(f))
        return;
    // The gap must be exceeded, not just reached: with 30 seconds and a close at 100, a call at
    // 130 is refused and one at 130.5 goes on.
    if (!(Now() - m_lastTimeFullScreenAdShown > TimeBetweenFullScreenAdShow())) {
        Log("Max interstitial interval has not been reached. Show interstitial cancelled", f);
        return;
    }
    if (m_showingAdFormat[Index(f)] || !IsInitialized())
        return;
    if (!IsInterstitialAdLoaded()) {
        Log("Interstitial not loaded. Show interstitial cancelled", f);
        return;
    }
    m_appPausedInternally = true;
    Log("Interstitial is loaded -> Showing interstitial...", f);
    // Set before the adapter is called, since a failure reported from inside that call clears it
    // again.
    m_showingAdFormat[Index(f)] = true;
    // No null test is needed: the loaded check above is true only when the format has a network.
    TryGetNetwork(f)->SystemShowInterstitial();
}

bool AdsManager::ShowFullScreen(AdFormat f, std::function<void()> callback, const char* notLoadedLine,
                                const char* showingLine) {
    // Neither the phase nor the gap between ads is tested, so the player can ask for a rewarded ad
    // even during NO_ADS.
    if (!IsUsingAdFormat(f) || m_showingAdFormat[Index(f)] || !IsInitialized())
        return false;
    AdsNetwork* network = TryGetNetwork(f);
    if (!network || !network->IsAdLoaded(f)) {
        Log(notLoadedLine, f);
        return false;
    }
    // The callback belongs to this show alone; a refused show keeps none.
    m_rewardedCallback = std::move(callback);
    // Ties the callback to its format: reward, close and failure events of another format leave it
    // alone.
    m_rewardedFormat = f;
    m_appPausedInternally = true;
    Log(showingLine, f);
    m_showingAdFormat[Index(f)] = true;
    network->ShowAd(f);
    return true;
}

void AdsManager::ShowRewarded(std::function<void()> callback) {
    ++rewardedRequests;
    ShowFullScreen(AdFormat::REWARDED, std::move(callback), "Rewarded ad not loaded. Show rewarded ad cancelled",
                   "Rewarded ad is loaded -> Showing rewarded ad...");
}

void AdsManager::ShowRewardedInterstitial(std::function<void()> callback) {
    ++rewardedRequests;
    ShowFullScreen(AdFormat::REWARDED_INTERSTITIAL, std::move(callback),
                   "Rewarded Interstitial ad not loaded. Show rewarded interstitial ad cancelled",
                   "Rewarded Interstitial ad is loaded -> Showing rewarded interstitial ad...");
}

void AdsManager::ShowAppOpenAd() {
    const AdFormat f = AdFormat::APP_OPEN_AD;
    if (!IsUsingAdFormat(f))
        return;
    // The flag holds off one attempt and is then used up. It is tested before readiness, so it is
    // spent even when no app-open ad could have been shown.
    if (m_appPausedInternally) {
        Log("App paused internally/intentionally. Show AppOpenAd cancelled", f);
        m_appPausedInternally = false;
        return;
    }
    if (!IsInitialized() || m_currentAdPhase == AdPhase::NO_ADS || m_showingAdFormat[Index(f)])
        return;
    if (!IsAppOpenAdLoaded()) {
        Log("AppOpenAd ad not loaded. Show AppOpenAd cancelled", f);
        return;
    }
    Log("AppOpenAd is loaded -> Showing AppOpenAd...", f);
    m_showingAdFormat[Index(f)] = true;
    TryGetNetwork(f)->SystemShowAppOpenAd();
}

void AdsManager::SetAppPausedInternally() { m_appPausedInternally = true; }

namespace {
// True only when the whole manager has passed, so an ad its own network has already loaded stays
// hidden until the other SDKs are ready as well.
bool Loaded(const AdsManager& m, AdFormat f) {
    if (!m.IsInitialized() || !m.IsUsingAdFormat(f))
        return false;
    AdsNetwork* network = m.TryGetNetwork(f);
    return network && network->IsAdLoaded(f);
}
} // namespace

bool AdsManager::IsInterstitialAdLoaded() const { return Loaded(*this, AdFormat::INTERSTITIAL); }
bool AdsManager::IsRewardedAdLoaded() const { return Loaded(*this, AdFormat::REWARDED); }
bool AdsManager::IsRewardedInterstitialAdLoaded() const { return Loaded(*this, AdFormat::REWARDED_INTERSTITIAL); }
bool AdsManager::IsAppOpenAdLoaded() const { return Loaded(*this, AdFormat::APP_OPEN_AD); }
bool AdsManager::IsNativeAdLoaded() const { return Loaded(*this, AdFormat::NATIVE_AD); }

// Makes the tests of ShowInterstitialAd without counting a request, except the one for an
// interstitial already on screen.
bool AdsManager::WillInterstitialBeShown() const {
    return m_currentAdPhase != AdPhase::NO_ADS && Now() - m_lastTimeFullScreenAdShown > TimeBetweenFullScreenAdShow() &&
           IsInterstitialAdLoaded();
}

void AdsManager::OnApplicationPause(bool focused) {
    // Only a launch's own "resumed" notice is skipped: a desktop window sends none at launch, and
    // skipping its first loss of focus instead would put every app-open show on a departure.
    if (m_appJustLaunchedPause) {
        m_appJustLaunchedPause = false;
        if (focused)
            return;
    }
    ++m_appClosedTimes;
    // Losing and regaining focus both count. With a frequency of 2 the first departure makes 1 and
    // the return makes 2, so the ad comes on the return. The test for a frequency above 0 also
    // keeps the remainder from dividing by zero.
    if (m_appOpenAdFrequency > 0 && m_appClosedTimes % m_appOpenAdFrequency == 0 && IsInitialized())
        ShowAppOpenAd();
}

// ---- Native ---------------------------------------------------------------------------------

std::optional<NativeAdResources> AdsManager::GetNativeAdResources(const NativeAdDisplayObjects& objects) {
    const AdFormat f = AdFormat::NATIVE_AD;
    if (m_currentAdPhase == AdPhase::NO_ADS || !IsUsingAdFormat(f))
        return std::nullopt;
    if (!m_nativeAdResources) {
        Log("Native Ad Resources not created.  Register native ad objects cancelled", f);
        return std::nullopt;
    }
    if (!IsInitialized())
        return std::nullopt;
    if (!IsNativeAdLoaded()) {
        Log("Native Ad not loaded. Register native ad objects cancelled", f);
        return std::nullopt;
    }
    // The game's display objects are registered with the network before the resources are handed
    // out. The loaded check above has already proved that the network exists.
    TryGetNetwork(f)->RegisterNativeAdResources(objects);
    return m_nativeAdResources;
}

void AdsManager::NativeAdClickedByPlayer() {
    if (AdsNetwork* network = TryGetNetwork(AdFormat::NATIVE_AD))
        network->NativeAdClicked();
}

// ---- Banner ---------------------------------------------------------------------------------

void AdsManager::ShowBanner(bool collapsible) {
    const AdFormat f = AdFormat::BANNER;
    if (!IsUsingAdFormat(f)) {
        Log("Not using banners. Show banner cancelled", f);
        return;
    }
    // The wish is stored before the readiness and phase tests. A banner asked for too early is
    // picked up later by CheckShowBannerOnInitialize or by a change of phase.
    m_hasToShowBanner = true;
    Log("Banner ENABLED", f);
    if (!IsInitialized() || m_currentAdPhase == AdPhase::NO_ADS)
        return;
    m_currentBanner = collapsible ? BannerType::COLLAPSIBLE : BannerType::NORMAL;
    AdsNetwork* network = TryGetNetwork(f);
    if (!network)
        return;
    // Nothing is shown yet: the Loaded event finds m_hasToShowBanner set and puts the banner on
    // screen.
    if (!network->IsBannerAdLoaded()) {
        RequestBanner();
        return;
    }
    if (IsBannerShowing())
        return;
    m_showingAdFormat[Index(f)] = true;
    network->SystemShowBanner();
    Trace(f, "shown", network->NetworkName());
    OnShown[Index(f)].Emit();
}

void AdsManager::HideBanner() {
    const AdFormat f = AdFormat::BANNER;
    if (!IsUsingAdFormat(f)) {
        Log("Not using banners. Hide banner cancelled", f);
        return;
    }
    // Withdrawn even when no banner is loaded, so one still on its way arrives hidden. A loaded
    // banner is kept and can be shown again without a request.
    m_hasToShowBanner = false;
    Log("Banner HIDDEN", f);
    if (!IsInitialized() || m_currentAdPhase == AdPhase::NO_ADS)
        return;
    m_currentBanner = BannerType::NONE;
    AdsNetwork* network = TryGetNetwork(f);
    if (network && network->IsBannerAdLoaded()) {
        m_showingAdFormat[Index(f)] = false;
        network->SystemHideBanner();
    }
}

void AdsManager::DestroyBanner() {
    const AdFormat f = AdFormat::BANNER;
    m_currentBanner = BannerType::NONE;
    if (m_currentAdPhase == AdPhase::NO_ADS)
        return;
    m_hasToShowBanner = false;
    Log("Banner DISABLED", f);
    AdsNetwork* network = TryGetNetwork(f);
    // Only a loaded banner is destroyed and traced as closed; with a request still pending, the
    // cleared wish above is what keeps it off the screen.
    if (IsInitialized() && network && network->IsBannerAdLoaded()) {
        m_showingAdFormat[Index(f)] = false;
        network->SystemDestroyBanner();
        Trace(f, "closed", network->NetworkName());
    }
}

bool AdsManager::ShouldShowBanner() const { return IsUsingAdFormat(AdFormat::BANNER) && m_hasToShowBanner; }

float AdsManager::GetBannerHeight() const {
    if (!IsInitialized() || !IsUsingAdFormat(AdFormat::BANNER))
        return 0;
    AdsNetwork* network = TryGetNetwork(AdFormat::BANNER);
    return network ? network->GetBannerHeight() : 0;
}

void AdsManager::RequestBanner() {
    const AdFormat f = AdFormat::BANNER;
    // Also true while the request waits in the queue, so repeated calls to ShowBanner add no
    // second entry.
    if (IsAdFormatRequested(f)) {
        Log("BANNER ad already requested and waiting for response", f);
        return;
    }
    AdsNetwork* network = TryGetNetwork(f);
    if (!network || !network->IsSDKInitialized())
        return;
    IssueRequest(f);
}

void AdsManager::CheckShowBannerOnInitialize() {
    if (IsUsingAdFormat(AdFormat::BANNER) && m_hasToShowBanner)
        ShowBanner(false);
}

void AdsManager::ResetBannerSystem() {
    if (IsUsingAdFormat(AdFormat::BANNER))
        StartRoutine(BannerReset());
}

// Game time: the reset waits while the table is paused.
engine::Routine AdsManager::BannerReset() {
    // This clears the wish for a banner and ShowBanner sets it again after the wait. The banner
    // comes back as a normal one, whatever type it was before.
    DestroyBanner();
    co_await engine::WaitForSeconds(0.5);
    ShowBanner(false);
}

} // namespace Brevant
