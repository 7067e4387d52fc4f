#pragma once
// Decides for each game at the table whether its banner is collapsible and for how long: from
// the game count "StartingGame" on, one game in "Frequency" gets a collapsible banner, which
// turns into a normal one after "MaxSecondsInGame" seconds of real time. Without the component
// on the services object (tests, tools) every request goes to the ad manager as asked.

#include "cloud/client/Client.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/Singleton.h"

#include <functional>
#include <optional>
#include <string>

namespace Brevant {

class CollapsibleBannerManager : public Singleton<CollapsibleBannerManager> {
public:
    using Base = Singleton<CollapsibleBannerManager>;

    static constexpr const char* REMOTE_CONFIG_JSON_NAME = "CollapsibleSettings";
    static constexpr const char* CURRENT_GAME = "012_yrv108ir/(-,gj4d88km-";
    static constexpr double WAIT_SECONDS_INTERVAL = 0.5;
    static constexpr double MAX_WAIT_SECONDS = 10.0;

    struct CollapsibleSettings {
        int Enabled = 1;
        int StartingGame = 2;
        int Frequency = 2;
        int MaxSecondsInGame = 30;
        /// The record of a JSON object's text (absent keys keep their defaults), or none.
        static std::optional<CollapsibleSettings> Parse(const std::string& text);
        /// Negative values become 1, 1, 1 and 30.
        void ReplaceNegatives();
    };
    enum class Stage { NoCollapsibles = 0, Collapsibles = 1 };
    enum class CollapsibleAction { Start = 0, Stop = 1, Pause = 2, Resume = 3 };

    /// The one on the services object, or the built-in pass-through one.
    static CollapsibleBannerManager& Instance();

    bool _printLog = true;
    /// Test switch: every banner exactly as asked.
    bool DEBUG_forceCollapsibleAlways = false;

    /// The remote configuration (the cloud manager's by default).
    std::function<bool()> remoteConfigReady;
    std::function<cloud::RemoteValue(const std::string&)> remoteConfig;

    engine::Signal<bool> OnCollapsibleBannerChangedVisibility;

    void ShowBanner(bool isCollapsible, bool newGame);
    void HideBanner();
    void DestroyBanner();

    bool IsEnabled() const { return _enabled; }
    int Startinggame() const { return _startingGame; }
    int Frequency() const { return _frequency; }
    float MaxSecondsInGame() const { return _maxSecondsInGame; }
    bool isCollapsibleBannerVisible() const { return _collapsibleBannerVisible; }
    Stage CurrentStage() const { return _stage; }
    int CurrentGame() const { return _currentGame; }
    int GamesToCollapsible() const { return _gamesToCollapsible; }
    float ElapsedTime() const { return _elapsedTime; }

    void Start() override;
    void OnDestroy() override;

private:
    engine::Routine ReadSettings();
    engine::Routine CollapsibleTimer();
    void ApplySettings(const CollapsibleSettings& settings);
    void SetCollapsible(CollapsibleAction action);
    void SetCollapsiblesStage();
    void ShowCollapsible();
    void PrintLog(const std::string& line) const;

    CollapsibleSettings _remoteConfigSettings;
    bool _enabled = false;
    int _startingGame = 2;
    int _frequency = 2;
    float _maxSecondsInGame = 30;
    Stage _stage = Stage::NoCollapsibles;
    int _currentGame = 0;
    int _gamesToCollapsible = 0;
    float _elapsedTime = 0;
    bool _collapsibleBannerEnabled = false;
    bool _collapsibleBannerVisible = false;
    engine::RoutineHandle m_timer;
};

} // namespace Brevant
