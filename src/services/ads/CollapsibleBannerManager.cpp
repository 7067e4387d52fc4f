/*
 * Chooses between a collapsible and a normal banner for each request and passes the result to
 * AdsManager. Start loads the stored game count, then a routine waits for the remote settings and
 * applies them; until then requests are forwarded unchanged. ShowBanner counts games and starts or
 * resumes a timer, HideBanner pauses it and DestroyBanner ends it. When the timer reaches its
 * limit, it replaces the collapsible banner with a normal one.
 */
#include "services/ads/CollapsibleBannerManager.h"

#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "services/ads/AdsManager.h"
#include "services/ads/AdsRecords.h"

#include <fmt/format.h>

namespace Brevant {

namespace {
// The fallback must not stay registered as the singleton, or Instance() would take it for the real
// component. The second static runs once, right after the manager is built, and undoes such a
// registration. Its _enabled stays false because Start is not run here, so ShowBanner only
// forwards.
CollapsibleBannerManager& PassThrough() {
    static CollapsibleBannerManager manager;
    static const bool detached = [] {
        if (CollapsibleBannerManager::Base::Instance == &manager)
            CollapsibleBannerManager::Base::Instance = nullptr;
        return true;
    }();
    (void)detached;
    return manager;
}
} // namespace

CollapsibleBannerManager& CollapsibleBannerManager::Instance() {
    return Base::Instance ? *Base::Instance : PassThrough();
}

std::optional<CollapsibleBannerManager::CollapsibleSettings>
CollapsibleBannerManager::CollapsibleSettings::Parse(const std::string& text) {
    CollapsibleSettings s;
    if (!ReadIntFields(text, {{"Enabled", &s.Enabled},
                              {"StartingGame", &s.StartingGame},
                              {"Frequency", &s.Frequency},
                              {"MaxSecondsInGame", &s.MaxSecondsInGame}}))
        return std::nullopt;
    return s;
}

// Zero is kept: Enabled 0 turns the feature off, and Frequency 0 makes every eligible game
// collapsible. StartingGame and Frequency fall back to 1 here, not to the 2 used for an absent
// key.
void CollapsibleBannerManager::CollapsibleSettings::ReplaceNegatives() {
    if (Enabled < 0)
        Enabled = 1;
    if (StartingGame < 0)
        StartingGame = 1;
    if (Frequency < 0)
        Frequency = 1;
    if (MaxSecondsInGame < 0)
        MaxSecondsInGame = 30;
}

void CollapsibleBannerManager::PrintLog(const std::string& line) const {
    if (_printLog)
        AdsManager::Instance().Log(line, AdFormat::BANNER);
}

// The count is loaded before the routine starts because ApplySettings compares it with
// StartingGame.
void CollapsibleBannerManager::Start() {
    _currentGame = engine::PlayerPrefs::Shared().GetInt(CURRENT_GAME, 0);
    StartRoutine(ReadSettings());
}

void CollapsibleBannerManager::OnDestroy() { StopAllRoutines(); }

engine::Routine CollapsibleBannerManager::ReadSettings() {
    const double start = engine::Time::realtimeSinceStartup();
    // Hooks set before Start are kept; only empty ones get the cloud manager's functions.
    if (!remoteConfigReady)
        remoteConfigReady = CloudConfigReady;
    if (!remoteConfig)
        remoteConfig = CloudConfigValue;
    // Polls every half second for about ten seconds at most, then goes on and reads whatever the
    // configuration holds.
    while (engine::Time::realtimeSinceStartup() - start < MAX_WAIT_SECONDS && !remoteConfigReady())
        co_await engine::WaitForSecondsRealtime(WAIT_SECONDS_INTERVAL);
    std::optional<CollapsibleSettings> read;
    if (const cloud::RemoteValue v = remoteConfig(REMOTE_CONFIG_JSON_NAME); v.exists)
        read = CollapsibleSettings::Parse(v.text);
    if (!read)
        PrintLog(fmt::format("CollapsibleBannerManager: Error retrieving json from RemoteConfig with key '{}'",
                             REMOTE_CONFIG_JSON_NAME));
    // A missing or unreadable record still enables the feature, with the default settings.
    ApplySettings(read.value_or(CollapsibleSettings{}));
}

void CollapsibleBannerManager::ApplySettings(const CollapsibleSettings& settings) {
    _remoteConfigSettings = settings;
    _remoteConfigSettings.ReplaceNegatives();
    // Only exactly 1 enables; 2 counts as off.
    _enabled = _remoteConfigSettings.Enabled == 1;
    _startingGame = _remoteConfigSettings.StartingGame;
    _frequency = _remoteConfigSettings.Frequency;
    _maxSecondsInGame = static_cast<float>(_remoteConfigSettings.MaxSecondsInGame);
    // A player already past the starting game skips the counting stage. With Frequency 2 the
    // countdown starts at 1, so the first eligible game gets a normal banner and the second a
    // collapsible one.
    if (_currentGame >= _startingGame) {
        _stage = Stage::Collapsibles;
        _gamesToCollapsible = _frequency - 1;
    }
    PrintLog(fmt::format("Collapsible manager:\nstartingGame: {}\nfrequency: {}\nmaxTime: {}", _startingGame,
                         _frequency, _maxSecondsInGame));
}

void CollapsibleBannerManager::ShowBanner(bool isCollapsible, bool newGame) {
    AdsManager& ads = AdsManager::Instance();
    PrintLog("Collapsible Manager -> ShowBanner");
    // This also clears _enabled, so hiding and destroying leave the timer alone, and forwarding
    // continues after the switch is turned off until settings are applied again.
    if (DEBUG_forceCollapsibleAlways) {
        _enabled = false;
        ads.ShowBanner(isCollapsible);
        return;
    }
    // Games started while disabled or before the settings arrive are not counted.
    if (!_enabled) {
        ads.ShowBanner(isCollapsible);
        return;
    }
    if (newGame) {
        PrintLog("Collapsible Manager -> New Game");
        if (_stage == Stage::Collapsibles) {
            PrintLog("Collapsible Manager -> _stage == Stage.Collapsibles");
            PrintLog(fmt::format("Collapsible Manager -> _gamesToCollapsible: {}", _gamesToCollapsible));
            // With Frequency 3, a collapsible game sets the countdown to 2; the next two eligible
            // games lower it to 1 and 0 with normal banners, and the third is collapsible again.
            // Games that ask for a normal banner do not move the countdown.
            if (isCollapsible && _gamesToCollapsible <= 0) {
                ShowCollapsible();
            } else {
                if (isCollapsible)
                    --_gamesToCollapsible;
                ads.ShowBanner(false);
            }
            return;
        }
        PrintLog("Collapsible Manager -> _stage == Stage.NoCollapsibles");
        ++_currentGame;
        PrintLog(fmt::format("Collapsible Manager -> _currentGame: {}", _currentGame));
        // With StartingGame 2 and a stored count of 0, the first game gets a normal banner and the
        // second enters the collapsible stage.
        if (_currentGame >= _startingGame) {
            SetCollapsiblesStage();
            ShowCollapsible();
        } else {
            ads.ShowBanner(false);
        }
        return;
    }
    // The same game shows its banner again: the collapsible one returns only if its time has not
    // run out and it was not destroyed, and the timer continues from the seconds already used.
    if (isCollapsible && _collapsibleBannerEnabled) {
        ads.ShowBanner(true);
        SetCollapsible(CollapsibleAction::Resume);
    } else {
        ads.ShowBanner(false);
    }
}

void CollapsibleBannerManager::ShowCollapsible() {
    PrintLog("Collapsible Manager -> Show collapsible");
    _gamesToCollapsible = _frequency - 1;
    AdsManager::Instance().ShowBanner(true);
    SetCollapsible(CollapsibleAction::Start);
}

// The saved count lets ApplySettings enter this stage directly on the next start.
void CollapsibleBannerManager::SetCollapsiblesStage() {
    _stage = Stage::Collapsibles;
    engine::PlayerPrefs::Shared().SetInt(CURRENT_GAME, _currentGame);
    engine::PlayerPrefs::Shared().Save();
}

// _collapsibleBannerEnabled means the current game still has collapsible time left,
// _collapsibleBannerVisible that it is showing now. Pause clears only the second and keeps
// _elapsedTime, while Stop clears everything. The signal is sent on every call, even when
// visibility has not changed.
void CollapsibleBannerManager::SetCollapsible(CollapsibleAction action) {
    switch (action) {
    case CollapsibleAction::Start:
        // The old timer is stopped first, since two running at once would both advance
        // _elapsedTime.
        StopRoutine(m_timer);
        _elapsedTime = 0;
        m_timer = StartRoutine(CollapsibleTimer());
        _collapsibleBannerEnabled = _collapsibleBannerVisible = true;
        break;
    case CollapsibleAction::Stop:
        StopRoutine(m_timer);
        m_timer = {};
        _collapsibleBannerEnabled = _collapsibleBannerVisible = false;
        _elapsedTime = 0;
        break;
    case CollapsibleAction::Pause:
        StopRoutine(m_timer);
        m_timer = {};
        _collapsibleBannerVisible = false;
        break;
    case CollapsibleAction::Resume:
        StopRoutine(m_timer);
        m_timer = StartRoutine(CollapsibleTimer());
        _collapsibleBannerVisible = true;
        break;
    }
    OnCollapsibleBannerChangedVisibility.Emit(_collapsibleBannerVisible);
}

// Real time: the banner's limit runs on while the table is paused.
engine::Routine CollapsibleBannerManager::CollapsibleTimer() {
    // Only full seconds count: a pause partway through a wait loses that fraction, and Resume
    // begins a new second.
    while (_elapsedTime < _maxSecondsInGame) {
        co_await engine::WaitForSecondsRealtime(1.0);
        _elapsedTime += 1;
    }
    PrintLog("OnMaxCollapsibleBannerShowTimeReached");
    m_timer = {}; // this routine ends here: the stop below must not stop it
    // Destroying comes first, as the other order would remove the normal banner just requested. It
    // also clears the flags, so later requests in this game stay normal.
    DestroyBanner();
    AdsManager::Instance().ShowBanner(false);
}

void CollapsibleBannerManager::HideBanner() {
    AdsManager::Instance().HideBanner();
    // Without an active collapsible banner there is no timer to pause and no signal is sent.
    if (_enabled && _collapsibleBannerEnabled)
        SetCollapsible(CollapsibleAction::Pause);
}

// Unlike hiding, this gives up the remaining time, so the banner cannot resume as collapsible
// until ShowCollapsible starts a new one.
void CollapsibleBannerManager::DestroyBanner() {
    AdsManager::Instance().DestroyBanner();
    if (_enabled)
        SetCollapsible(CollapsibleAction::Stop);
}

} // namespace Brevant
