#pragma once
// Base of every service system: starts when the network is first reachable, passes or fails,
// may retry after a failure, and lets others wait for it.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "services/InitializationStatus.h"
#include "services/Singleton.h"

#include <string>

namespace Brevant {

class NetworkSystem : public engine::Component {
public:
    bool _retryInitializationOnFail = false;
    /// Seconds before a retry; 0 or less retries at once.
    float _initializationRetryDelay = -1.0f;

    engine::Signal<> OnInitializationPass;
    engine::Signal<> OnInitializationFail;

    bool retryInitializationOnFail() const { return _retryInitializationOnFail; }
    InitializationStatus initializationStatus() const { return _initializationStatus; }
    bool IsInitialized() const { return _initializationStatus == InitializationStatus::PASS; }

    /// The system's own start; it ends with InitializationPass() or InitializationFail().
    virtual void Initialize() = 0;
    /// The class name written in the log lines.
    virtual const char* SystemName() const = 0;

    void StartInitialization();
    void StartInitializationWithDelay();
    void InitializationPass();
    void InitializationFail();

    /// Ends when the system has passed, or when `maxTime` seconds of real time have gone by
    /// since `realStartTime`; tests every `waitInterval` seconds, the first test at once.
    engine::Routine WaitToInitializeOrTimeOut(double realStartTime, double maxTime, double waitInterval);
    /// The same without a limit.
    engine::Routine WaitToInitialize(double waitInterval);

    void Awake() override;
    void OnDestroy() override;

protected:
    InitializationStatus _initializationStatus = InitializationStatus::NONE;

private:
    void SubscribeToConnection();
    engine::Routine RetryAfter(double seconds);

    engine::Connection m_connected;
};

/// A service system that is also the single instance of its class.
template <class T>
class SingletonNetworkSystem : public Singleton<T, NetworkSystem> {};

} // namespace Brevant
