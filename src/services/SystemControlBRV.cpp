#include "services/SystemControlBRV.h"

#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/PlayerPrefs.h"
#include "platform/Watchdog.h"
#include "services/EventManager.h"

#include <memory>

namespace Brevant {

namespace {
// Reports reach the component through this, so a report made after it is gone does nothing.
std::shared_ptr<SystemControlBRV*> g_live;
} // namespace

SystemControlBRV::SystemControlBRV() = default;
SystemControlBRV::~SystemControlBRV() = default;

void SystemControlBRV::Awake() {
    m_anrCount = engine::PlayerPrefs::Shared().GetInt(PP_ANR_AMOUNT, 0);
    InitSystemControlBRV();
}

void SystemControlBRV::InitSystemControlBRV() {
    m_SystemControlBRV.reset();
    auto live = std::make_shared<SystemControlBRV*>(this);
    g_live = live;
    std::weak_ptr<SystemControlBRV*> weak = live;
    m_SystemControlBRV = std::make_unique<platform::Watchdog>(
        std::chrono::milliseconds(static_cast<long long>(stallSeconds * 1000.0)), [weak](const std::string& info) {
            // The main thread is the one that stalled: the report runs once it is back.
            engine::MainThread::Post([weak, info] {
                if (auto p = weak.lock())
                    (*p)->ANRDetected(info);
            });
        });
}

void SystemControlBRV::OnDestroy() {
    m_SystemControlBRV.reset();
    if (g_live && *g_live == this)
        g_live.reset();
}

void SystemControlBRV::Update() {
    if (m_SystemControlBRV)
        m_SystemControlBRV->Beat();
}

void SystemControlBRV::CreateANR() {
    if (m_SystemControlBRV)
        m_SystemControlBRV->ForceStall();
}

void SystemControlBRV::DebugText(const std::string& text) { engine::Log().warn("[ANR tracker] {}", text); }

void SystemControlBRV::ANRDetected(const std::string& info) {
    engine::Log().warn("[ANR tracker]: {}", info);
    // The stored count is the earlier runs' count plus one, however many ANRs this run has.
    const int stored = m_anrCount + 1;
    engine::PlayerPrefs::Shared().SetInt(PP_ANR_AMOUNT, stored);
    engine::PlayerPrefs::Shared().Save();
    if (EventManager::Instance)
        EventManager::Instance->Send("ANR", "count", std::to_string(stored));
}

} // namespace Brevant
