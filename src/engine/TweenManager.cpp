/*
 * Keeps tweens in the order they were added, with an id map beside the list for handle calls. Step
 * picks each tween's clock and calls Advance, which waits out the delay, takes the start value,
 * writes progress and reports when the tween ends; Complete then runs the callback. Ending a tween
 * only marks it dead, and Step erases dead ones after its loop, so callbacks can add or kill
 * tweens while it runs. Callbacks may throw: Guarded logs it and stops that tween alone.
 */
#include "engine/TweenManager.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"

#include <algorithm>
#include <exception>

namespace engine {

namespace {
template <class Fn>
bool Guarded(const char* what, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        Log().error("A tween's {} threw; the tween is stopped: {}", what, e.what());
    } catch (...) {
        Log().error("A tween's {} threw; the tween is stopped", what);
    }
    return false;
}

std::uint64_t CurrentFrame() {
    Engine* engine = Engine::TryGet();
    return engine ? engine->GetClocks().frameCount : 0;
}
} // namespace

std::uint64_t TweenManager::Add(Spec spec) {
    auto tween = std::make_unique<Tween>();
    tween->id = m_nextId++;
    tween->spec = std::move(spec);
    tween->createdFrame = CurrentFrame();
    // Set only when called from a completion callback with time left over; the new tween then
    // starts in the same step.
    if (m_handOver > 0.0)
        tween->carry = m_handOver;
    std::uint64_t id = tween->id;
    m_byId[id] = tween.get();
    m_tweens.push_back(std::move(tween));
    return id;
}

// Dead tweens stay in the map until the end of a step, so they are filtered out here and handles
// see them as ended at once.
TweenManager::Tween* TweenManager::Find(std::uint64_t id) {
    auto it = m_byId.find(id);
    return it != m_byId.end() && !it->second->dead ? it->second : nullptr;
}

const TweenManager::Tween* TweenManager::Find(std::uint64_t id) const {
    auto it = m_byId.find(id);
    return it != m_byId.end() && !it->second->dead ? it->second : nullptr;
}

bool TweenManager::IsActive(std::uint64_t id) const { return Find(id) != nullptr; }

void TweenManager::SetEase(std::uint64_t id, Ease ease) {
    if (Tween* t = Find(id))
        t->ease = ease;
}
void TweenManager::SetDelay(std::uint64_t id, float seconds) {
    // Ignored once the tween has begun, since the delay has already been spent.
    if (Tween* t = Find(id); t && !t->begun)
        t->delay = std::max(0.0f, seconds);
}
void TweenManager::SetRealtime(std::uint64_t id, bool realtime) {
    if (Tween* t = Find(id))
        t->realtime = realtime;
}
void TweenManager::SetOnComplete(std::uint64_t id, std::function<void()> fn) {
    if (Tween* t = Find(id))
        t->onComplete = std::move(fn);
}
void TweenManager::SetLoops(std::uint64_t id, int count, LoopMode mode) {
    if (Tween* t = Find(id)) {
        t->loops = count == 0 ? 1 : count;
        t->loopMode = mode;
    }
}

int TweenManager::Count() const {
    int n = 0;
    for (auto& t : m_tweens)
        n += t->dead ? 0 : 1;
    return n;
}

void TweenManager::Clear() {
    m_byId.clear();
    m_tweens.clear();
}

bool TweenManager::Advance(Tween& t, double dt, double& left) {
    left = 0.0;
    if (!t.begun) {
        // The small tolerance keeps rounding in summed frame times from costing one more frame.
        if (dt + 1e-6 < static_cast<double>(t.delay)) {
            t.delay -= static_cast<float>(dt);
            return true;
        }
        // What the delay does not use goes to the tween: a delay of 0.1 with dt 0.25 starts it
        // 0.15 s in.
        dt = std::max(0.0, dt - static_cast<double>(t.delay));
        t.delay = 0.0f;
        t.begun = true;
        if (t.spec.begin && !Guarded("start", [&] { t.apply = t.spec.begin(); })) {
            t.dead = true;
            return false;
        }
    }
    const double duration = static_cast<double>(t.spec.duration);
    auto write = [&](double progress) {
        // Yoyo runs odd-numbered loops backwards, counting from 0. Progress is reversed before
        // easing, so the way back retraces the same curve.
        bool forward = t.loopMode == LoopMode::Restart || t.loopsDone % 2 == 0;
        float p = static_cast<float>(forward ? progress : 1.0 - progress);
        float eased = Evaluate(t.ease, p);
        return !t.apply || Guarded("update", [&] { t.apply(eased); });
    };
    // Must leave before the loop below, which could never bring elapsed under a zero duration.
    if (duration <= 0.0) {
        if (!write(1.0))
            t.dead = true;
        left = dt;
        return false;
    }
    t.elapsed += dt;
    // Sums of frame times fall a hair short of exact values: 60 frames of 1/60 s make 1 s.
    constexpr double kEpsilon = 1e-6;
    // One long frame may cover several loops. With duration 0.5, three loops and dt 1.2, elapsed
    // goes 1.2, 0.7, 0.2 and the third loop is written at 0.4. With two loops it ends with 0.2
    // left over.
    while (t.elapsed + kEpsilon >= duration) {
        double over = std::max(0.0, t.elapsed - duration);
        // A negative count never has a last loop.
        bool last = t.loops >= 0 && t.loopsDone + 1 >= t.loops;
        if (last) {
            if (!write(1.0))
                t.dead = true;
            left = over;
            return false;
        }
        ++t.loopsDone;
        t.elapsed = over;
    }
    if (!write(t.elapsed / duration)) {
        t.dead = true;
        return false;
    }
    return true;
}

void TweenManager::Complete(Tween& t, double left) {
    // Marked dead before the callback, so a Kill of the same tween from inside it finds nothing
    // and cannot run it twice.
    t.dead = true;
    if (!t.onComplete)
        return;
    std::function<void()> fn = std::move(t.onComplete);
    // A callback can complete another tween through Kill, which nests this function; restoring the
    // value keeps the outer left-over time for tweens added afterwards.
    double saved = m_handOver;
    m_handOver = left;
    Guarded("completion", fn);
    m_handOver = saved;
}

void TweenManager::Step(double gameDt, double realDt) {
    const std::uint64_t frame = CurrentFrame();
    // Tweens added during the step come from OnComplete and use the time left over; the size
    // is read on each pass so they run in this step.
    for (std::size_t i = 0; i < m_tweens.size(); ++i) {
        // The reference survives additions made by callbacks: the vector may reallocate, but each
        // Tween has its own heap allocation.
        Tween& t = *m_tweens[i];
        if (t.dead)
            continue;
        if (!t.spec.target.GetLive()) {
            t.dead = true; // the target is gone: stop without touching it
            continue;
        }
        double dt = t.realtime ? realDt : gameDt;
        if (t.createdFrame == frame) {
            if (t.carry <= 0.0)
                continue; // started this frame: begins with the next one
            // If a tween ends with 0.3 s unused, the one its callback starts advances by 0.3 s
            // now, so chains do not lose time at the seams.
            dt = t.carry;
            t.carry = 0.0;
        }
        double left = 0.0;
        if (!Advance(t, dt, left) && !t.dead)
            Complete(t, left);
    }
    std::erase_if(m_tweens, [this](const std::unique_ptr<Tween>& t) {
        if (!t->dead)
            return false;
        m_byId.erase(t->id);
        return true;
    });
}

void TweenManager::Kill(std::uint64_t id, bool complete) {
    Tween* t = Find(id);
    if (!t)
        return;
    if (complete && t->spec.target.GetLive()) {
        // Killed during its delay: the start value is taken now so that there is a function to
        // write the end with.
        if (!t->begun) {
            t->begun = true;
            if (t->spec.begin)
                Guarded("start", [&] { t->apply = t->spec.begin(); });
        }
        // An even number of Yoyo loops ends back at the start, so 2 loops write 0 and 3 write 1;
        // endless loops count as ending forward.
        bool forwardEnd = t->loopMode == LoopMode::Restart || t->loops < 0 || t->loops % 2 == 1;
        if (t->apply)
            Guarded("update", [&] { t->apply(Evaluate(t->ease, forwardEnd ? 1.0f : 0.0f)); });
        Complete(*t, 0.0);
        return;
    }
    t->dead = true;
}

void TweenManager::KillAll(const Node& node, bool complete) {
    // Ids are collected first because completing a tween runs callbacks that may add to m_tweens
    // and invalidate the iteration. Tweens added that way are not killed.
    std::vector<std::uint64_t> ids;
    for (auto& t : m_tweens)
        if (!t->dead && t->spec.target.Get() == &node)
            ids.push_back(t->id);
    for (auto id : ids)
        Kill(id, complete);
}

} // namespace engine
