/*
 * Folds the results of several service systems into one success signal and one failure signal. A
 * pass or fail of a watched system makes the checker read the status of the whole list again, so a
 * group result needs the same status everywhere. A mixed list reports nothing until the timeout,
 * which reports failure only when no system has passed.
 */
#include "services/NetworkInitializationChecker.h"

#include "engine/Log.h"
#include "services/NetworkSystem.h"

#include <algorithm>

namespace Brevant {

void NetworkInitializationChecker::Awake() {
    engine::Log().info("[NetworkInitializationChecker] Awake");
    for (NetworkSystem* system : networkSystems) {
        m_pass.push_back(system->OnInitializationPass.Connect([this] { CheckEverySystemPass(); }));
        m_fail.push_back(system->OnInitializationFail.Connect([this] { CheckEverySystemFail(); }));
    }
    // The limit runs from here, so time spent waiting for a first connection counts too.
    m_timeout = StartRoutine(TimeOut());
}

namespace {
bool All(const std::vector<NetworkSystem*>& systems, InitializationStatus status) {
    return std::all_of(systems.begin(), systems.end(),
                       [status](const NetworkSystem* s) { return s->initializationStatus() == status; });
}
} // namespace

void NetworkInitializationChecker::CheckEverySystemPass() {
    if (!All(networkSystems, InitializationStatus::PASS))
        return;
    engine::Log().info("[NetworkInitializationChecker] All systems pass initialization!");
    OnSystemsInitialized.Emit();
    m_pass.clear();
    StopRoutine(m_timeout);
}

void NetworkInitializationChecker::CheckEverySystemFail() {
    if (!All(networkSystems, InitializationStatus::FAIL))
        return;
    engine::Log().warn("[NetworkInitializationChecker] All systems failed to initialze!");
    OnSystemsFailed.Emit();
    m_fail.clear();
    StopRoutine(m_timeout);
}

// A system still pending or never started counts as not passed, while a single pass keeps the
// timeout silent. The pass connections stay, so a later success of the whole list is still
// reported.
void NetworkInitializationChecker::CheckEverySystemNotPass() {
    const bool anyPassed = std::any_of(networkSystems.begin(), networkSystems.end(),
                                       [](const NetworkSystem* s) { return s->IsInitialized(); });
    if (anyPassed)
        return;
    engine::Log().warn("[NetworkInitializationChecker] All systems failed to initialze at timeout!");
    OnSystemsFailed.Emit();
    m_fail.clear();
}

engine::Routine NetworkInitializationChecker::TimeOut() {
    co_await engine::WaitForSecondsRealtime(timeoutSecondsToFail);
    CheckEverySystemNotPass();
}

} // namespace Brevant
