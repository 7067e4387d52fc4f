#pragma once
// HeadlessClock: steps an engine at a fixed dt without sleeping (tests, autoplay, headless runs).

#include <cstdint>
#include <functional>

namespace engine {

class Engine;

class HeadlessClock {
public:
    static constexpr double kDefaultDt = 1.0 / 60.0;

    explicit HeadlessClock(Engine& engine, double dt = kDefaultDt) : m_engine(engine), m_dt(dt) {}

    /// Runs `frames` frames (fewer if a quit is requested). Returns how many ran.
    int Step(int frames = 1);
    /// Runs frames until `done` is true after a frame, or `maxFrames` ran. True when done.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 60 * 60 * 20);
    /// Runs enough frames to cover `seconds` of real time.
    int RunFor(double seconds);
    double Dt() const { return m_dt; }

private:
    Engine& m_engine;
    double m_dt;
};

} // namespace engine
