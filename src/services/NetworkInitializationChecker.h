#pragma once
// Reports when every watched service system has passed, or failed (or none passed in time).

#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/Singleton.h"

#include <vector>

namespace Brevant {

class NetworkSystem;

class NetworkInitializationChecker : public Singleton<NetworkInitializationChecker> {
public:
    explicit NetworkInitializationChecker(std::vector<NetworkSystem*> systems) : networkSystems(std::move(systems)) {}

    float timeoutSecondsToFail = 30.0f;
    std::vector<NetworkSystem*> networkSystems;

    engine::Signal<> OnSystemsInitialized;
    engine::Signal<> OnSystemsFailed;

    void CheckEverySystemPass();
    void CheckEverySystemFail();
    void CheckEverySystemNotPass();

    void Awake() override;

private:
    engine::Routine TimeOut();

    std::vector<engine::Connection> m_pass;
    std::vector<engine::Connection> m_fail;
    engine::RoutineHandle m_timeout;
};

} // namespace Brevant
