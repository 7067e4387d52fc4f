/*
 * Drives an engine through frames of a fixed dt, stopping early when a quit is requested.
 */
#include "engine/HeadlessClock.h"

#include "engine/Engine.h"

#include <cmath>

namespace engine {

int HeadlessClock::Step(int frames) {
    int ran = 0;
    for (; ran < frames && !m_engine.QuitRequested(); ++ran)
        m_engine.Frame(m_dt);
    return ran;
}

bool HeadlessClock::RunUntil(const std::function<bool()>& done, int maxFrames) {
    // A condition that already holds costs no frame.
    if (done())
        return true;
    for (int i = 0; i < maxFrames && !m_engine.QuitRequested(); ++i) {
        m_engine.Frame(m_dt);
        if (done())
            return true;
    }
    return done();
}

int HeadlessClock::RunFor(double seconds) {
    // Written as negations so NaN is refused too; a zero dt would divide by zero below.
    if (!(seconds > 0.0) || !(m_dt > 0.0))
        return 0;
    // A small tolerance so 1 s at 1/60 is exactly 60 frames despite rounding.
    int frames = static_cast<int>(std::ceil(seconds / m_dt - 1e-6));
    // Part frames round up: 0.51 s at 1/60 is 30.6, so 31 frames.
    return Step(frames);
}

} // namespace engine
