/*
 * Forwards each read to the current engine's clocks, looked up anew on every call, or to constant
 * defaults (zeros, scale 1) when there is no engine.
 */
#include "engine/Time.h"

#include "engine/Engine.h"
#include "engine/Log.h"

#include <cmath>

namespace engine {

namespace {
const Clocks kNoClocks{};
const Clocks& Current() {
    Engine* engine = Engine::TryGet();
    return engine ? engine->GetClocks() : kNoClocks;
}
} // namespace

double Time::time() { return Current().time; }
double Time::deltaTime() { return Current().deltaTime; }
double Time::unscaledDeltaTime() { return Current().unscaledDeltaTime; }
double Time::realtimeSinceStartup() { return Current().realtime; }
float Time::timeScale() { return Current().timeScale; }
std::uint64_t Time::frameCount() { return Current().frameCount; }

void Time::SetTimeScale(float scale) {
    Engine* engine = Engine::TryGet();
    if (!engine) {
        Log().warn("Time::SetTimeScale called with no engine");
        return;
    }
    // NaN fails every comparison, so the negated test catches it together with negatives; isfinite
    // then stops +infinity.
    if (!(scale >= 0.0f) || !std::isfinite(scale)) {
        Log().warn("Time scale {} refused; it stays {}", scale, engine->GetClocks().timeScale);
        return;
    }
    // Used from the next Clocks::Advance on; this frame's deltaTime is already computed.
    engine->GetClocks().timeScale = scale;
}

} // namespace engine
