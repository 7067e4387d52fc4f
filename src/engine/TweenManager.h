#pragma once
// TweenManager: the running tweens of one engine.

#include "engine/NodeRef.h"
#include "engine/Tween.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class TweenManager {
public:
    using Apply = std::function<void(float)>; // eased progress 0..1 (beyond it for OutBack etc.)
    /// What a tween changes: `begin` reads the start value when the tween begins (after its
    /// delay) and returns the function that writes interpolated values.
    struct Spec {
        NodeRef target;
        std::function<Apply()> begin;
        float duration = 0.0f;
    };

    std::uint64_t Add(Spec spec);
    /// The engine's tween step: advances every tween by the scaled or real frame time.
    void Step(double gameDt, double realDt);
    void Kill(std::uint64_t id, bool complete);
    void KillAll(const Node& node, bool complete);
    bool IsActive(std::uint64_t id) const;
    void SetEase(std::uint64_t id, Ease ease);
    void SetDelay(std::uint64_t id, float seconds);
    void SetRealtime(std::uint64_t id, bool realtime);
    void SetOnComplete(std::uint64_t id, std::function<void()> fn);
    void SetLoops(std::uint64_t id, int count, LoopMode mode);
    int Count() const;
    void Clear();

private:
    struct Tween {
        std::uint64_t id = 0;
        Spec spec;
        Apply apply;
        Ease ease = Ease::OutQuad;
        float delay = 0.0f;
        bool realtime = false;
        std::function<void()> onComplete;
        int loops = 1;
        LoopMode loopMode = LoopMode::Restart;
        int loopsDone = 0;
        double elapsed = 0.0; // within the current loop
        bool begun = false;
        bool dead = false;
        std::uint64_t createdFrame = 0;
        double carry = 0.0; // time handed over from the tween that started this one
    };
    Tween* Find(std::uint64_t id);
    const Tween* Find(std::uint64_t id) const;
    /// Advances one tween by dt; returns false when it has ended (and the time left in `left`).
    bool Advance(Tween& tween, double dt, double& left);
    void Complete(Tween& tween, double left);

    std::vector<std::unique_ptr<Tween>> m_tweens;
    std::unordered_map<std::uint64_t, Tween*> m_byId;
    std::uint64_t m_nextId = 1;
    double m_handOver = -1.0; // >= 0 while an OnComplete runs: time for tweens it starts
};

} // namespace engine
