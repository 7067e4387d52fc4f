#pragma once
// Steps a headless clock frame by frame until a condition holds, while the cloud answers in
// real time on its own threads.

#include "engine/HeadlessClock.h"

#include <chrono>
#include <functional>
#include <thread>

namespace socialtest {

/// True once `pred` holds; false after `segundos` of real time.
inline bool HastaReal(engine::HeadlessClock& clock, const std::function<bool()>& pred, double segundos) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
    while (std::chrono::steady_clock::now() < fin) {
        clock.Step(1);
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace socialtest
