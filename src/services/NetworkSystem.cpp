/*
 * Drives a service system through its life cycle: it waits for the connected signal, goes to
 * PENDING, and ends in PASS or FAIL when the derived class reports back. A failure may lead to
 * another start, at once, after a delay or at the next connection. The two waiting routines only
 * poll the status and change nothing.
 */
#include "services/NetworkSystem.h"

#include "engine/Log.h"
#include "engine/Time.h"
#include "services/NetworkManager.h"

namespace Brevant {

const char* InitializationStatusName(InitializationStatus status) {
    switch (status) {
    case InitializationStatus::NONE: return "NONE";
    case InitializationStatus::PASS: return "PASS";
    case InitializationStatus::FAIL: return "FAIL";
    case InitializationStatus::PENDING: return "PENDING";
    }
    return "?";
}

void NetworkSystem::Awake() { SubscribeToConnection(); }

void NetworkSystem::OnDestroy() { m_connected.Disconnect(); }

void NetworkSystem::SubscribeToConnection() {
    // The monitor is created before every system; without one nothing ever starts.
    if (!NetworkManager::Instance) {
        engine::Log().error("[{}] no NetworkManager: the system will not start", SystemName());
        return;
    }
    m_connected = NetworkManager::Instance->OnNetworkConnected.Connect([this] { StartInitialization(); });
}

void NetworkSystem::StartInitialization() {
    engine::Log().info("[{}.StartInitialization]", SystemName());
    // A system starts once per trigger.
    m_connected.Disconnect();
    // Set before Initialize, because InitializationFail ignores a failure in any other state; one
    // reported from inside Initialize would be lost.
    _initializationStatus = InitializationStatus::PENDING;
    Initialize();
}

void NetworkSystem::StartInitializationWithDelay() {
    if (_initializationRetryDelay > 0.0f) {
        StartRoutine(RetryAfter(_initializationRetryDelay));
        return;
    }
    StartInitialization();
}

// Real time: a paused table must not hold back a service's retry.
engine::Routine NetworkSystem::RetryAfter(double seconds) {
    co_await engine::WaitForSecondsRealtime(seconds);
    StartInitialization();
}

void NetworkSystem::InitializationPass() {
    engine::Log().info("[{}.Initialize]: PASS", SystemName());
    _initializationStatus = InitializationStatus::PASS;
    OnInitializationPass.Emit();
}

void NetworkSystem::InitializationFail() {
    // One start can fail only once: a second report finds FAIL, and one that comes after a pass
    // finds PASS.
    if (_initializationStatus != InitializationStatus::PENDING)
        return;
    engine::Log().error("[{}.Initialize]: FAIL", SystemName());
    _initializationStatus = InitializationStatus::FAIL;
    OnInitializationFail.Emit();
    if (!_retryInitializationOnFail)
        return;
    engine::Log().info("[{}.Initialize]: RETRY", SystemName());
    // With a network the retry needs no new event. Without one a retry would be pointless now, so
    // the system waits for the next OnNetworkConnected.
    if (NetworkManager::Instance && NetworkManager::Instance->IsNetworkReachable())
        StartInitializationWithDelay();
    else
        SubscribeToConnection();
}

engine::Routine NetworkSystem::WaitToInitializeOrTimeOut(double realStartTime, double maxTime, double waitInterval) {
    for (;;) {
        if (IsInitialized())
            co_return;
        // Tested only between waits, so the end can come late by up to one interval: started at
        // 100 with a limit of 10 and an interval of 3, the tests fall at about 100, 103, 106, 109
        // and 112, and the last one ends it.
        if (engine::Time::realtimeSinceStartup() - realStartTime >= maxTime)
            co_return;
        co_await engine::WaitForSecondsRealtime(waitInterval);
    }
}

engine::Routine NetworkSystem::WaitToInitialize(double waitInterval) {
    while (!IsInitialized())
        co_await engine::WaitForSecondsRealtime(waitInterval);
}

} // namespace Brevant
