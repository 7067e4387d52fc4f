/*
 * Turns reachability readings into connect and disconnect events. Start takes the first reading
 * and announces it only when there is a network; Poll then repeats the check, which compares each
 * reading with the stored one.
 */
#include "services/NetworkManager.h"

#include "engine/Log.h"

namespace Brevant {

const char* NetworkReachabilityName(NetworkReachability reachability) {
    switch (reachability) {
    case NetworkReachability::NotReachable: return "NotReachable";
    case NetworkReachability::ReachableViaCarrierDataNetwork: return "ReachableViaCarrierDataNetwork";
    case NetworkReachability::ReachableViaLocalAreaNetwork: return "ReachableViaLocalAreaNetwork";
    }
    return "?";
}

NetworkReachability NetworkManager::Read() const {
    return reachabilitySource ? reachabilitySource() : NetworkReachability::NotReachable;
}

void NetworkManager::Start() {
    _lastNetworkReachability = Read();
    if (IsNetworkReachable()) {
        engine::Log().info("[NetworkManager.Start] Network is reachable.");
        OnNetworkConnected.Emit();
    }
    if (checkSecondsFrequency > 0.0f)
        StartRoutine(Poll());
}

// Real time, so that a paused table does not hide a lost or regained connection.
engine::Routine NetworkManager::Poll() {
    for (;;) {
        co_await engine::WaitForSecondsRealtime(checkSecondsFrequency);
        CheckNetworkReachability();
    }
}

void NetworkManager::CheckNetworkReachability() {
    const NetworkReachability now = Read();
    if (now == _lastNetworkReachability)
        return;
    // Stored before the events, because IsNetworkReachable reads this field: both the choice below
    // and the listeners must see the new state.
    _lastNetworkReachability = now;
    // A move from carrier data to a local network is a change as well, so OnNetworkConnected can
    // fire twice with no disconnect between.
    if (IsNetworkReachable())
        OnNetworkConnected.Emit();
    else
        OnNetworkDisconnected.Emit();
    engine::Log().info("[NetworkManager.CheckNetworkReachability] Changed to: {}", NetworkReachabilityName(now));
}

} // namespace Brevant
