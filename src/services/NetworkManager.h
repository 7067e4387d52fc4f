#pragma once
// The connectivity monitor: reads the network's reachability at its first frame and then every
// checkSecondsFrequency seconds of real time, and raises an event on every change.

#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/Singleton.h"

#include <cstdint>
#include <functional>

namespace Brevant {

enum class NetworkReachability : std::int32_t {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

const char* NetworkReachabilityName(NetworkReachability reachability);

class NetworkManager : public Singleton<NetworkManager> {
public:
    /// Polling period; 0 or less: only the first frame's reading.
    float checkSecondsFrequency = 0.0f;
    /// Where the reachability is read; unset reads as not reachable.
    std::function<NetworkReachability()> reachabilitySource;

    engine::Signal<> OnNetworkConnected;
    engine::Signal<> OnNetworkDisconnected;

    NetworkReachability lastNetworkReachability() const { return _lastNetworkReachability; }
    bool IsNetworkReachable() const { return _lastNetworkReachability != NetworkReachability::NotReachable; }

    void CheckNetworkReachability();

    void Start() override;

private:
    NetworkReachability Read() const;
    engine::Routine Poll();

    NetworkReachability _lastNetworkReachability = NetworkReachability::NotReachable;
};

} // namespace Brevant
