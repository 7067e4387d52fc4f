#pragma once
// Time: the clocks of the current engine, advanced once at the start of each frame.

#include <cstdint>

namespace engine {

struct Time {
    /// Game time: the sum of scaled frame times.
    static double time();
    static double deltaTime();
    static double unscaledDeltaTime();
    static double realtimeSinceStartup();
    static double unscaledTime() { return realtimeSinceStartup(); }
    static float timeScale();
    /// Negative or not-a-number scales are refused (logged); 0 freezes game time.
    static void SetTimeScale(float scale);
    static std::uint64_t frameCount();
};

/// The clock values one engine keeps (Time reads the current engine's).
struct Clocks {
    double time = 0.0;
    double deltaTime = 0.0;
    double unscaledDeltaTime = 0.0;
    double realtime = 0.0;
    float timeScale = 1.0f;
    std::uint64_t frameCount = 0;

    /// The one place the scale is applied.
    void Advance(double realDt) {
        unscaledDeltaTime = realDt;
        realtime += realDt;
        deltaTime = realDt * static_cast<double>(timeScale);
        time += deltaTime;
        ++frameCount;
    }
};

} // namespace engine
