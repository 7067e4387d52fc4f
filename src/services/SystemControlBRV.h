#pragma once
// The ANR tracker: a frozen main loop (no frame for 5 s, noticed by the platform's watchdog) is
// recorded as an ANR, counted in the preferences and sent as the "ANR" event.

#include "services/Singleton.h"

#include <memory>
#include <string>

namespace platform {
class Watchdog;
}

namespace Brevant {

class SystemControlBRV : public Singleton<SystemControlBRV> {
public:
    static constexpr const char* PP_ANR_AMOUNT = "bKqdyq7u5zITYibD";
    static constexpr double kStallSeconds = 5.0;

    SystemControlBRV();
    ~SystemControlBRV() override;

    /// An ANR was recorded in an earlier run.
    bool HadANR() const { return m_anrCount > 0; }
    int AnrCount() const { return m_anrCount; }
    /// Provokes one (for testing): the main loop stalls past the limit.
    void CreateANR();
    /// Called on the main thread with a description of a detected ANR.
    void ANRDetected(const std::string& info);
    /// Debug text from the platform side.
    void DebugText(const std::string& text);
    /// Starts the watchdog again (after a stop, for testing).
    void InitSystemControlBRV();

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    /// Stall limit of the watchdog in seconds (tests shorten it before the component wakes).
    double stallSeconds = kStallSeconds;

private:
    int m_anrCount = 0;
    std::unique_ptr<platform::Watchdog> m_SystemControlBRV;
};

} // namespace Brevant
