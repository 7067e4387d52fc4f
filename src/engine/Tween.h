#pragma once
// Tweens: timed changes of node and widget properties with easing.
//
//   Tweens::Scale(node, {1, 1}, 0.35f).Ease(Ease::OutBack).OnComplete([&] { ... });
//
// Targets are held by NodeRef and checked at every step: a tween whose node is destroyed stops
// without touching it (and without OnComplete). Game time unless .Realtime(). Time left over
// when a tween ends is handed to tweens started from its OnComplete.

#include "engine/NodeRef.h"
#include "engine/Types.h"

#include <cstdint>
#include <functional>

namespace engine {

class Node;
class Image;
class Label;
class CanvasGroup;

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InOut, // sine in-out
    InSine,
    OutSine,
    InBack,
    OutBack,
    InOutBack,
    OutElastic,
    OutBounce,
};

/// The eased value of t (0..1) for an ease; 0 maps to 0 and 1 to 1.
float Evaluate(Ease ease, float t);

enum class LoopMode { Restart, Yoyo };

/// A handle to a running tween; every call is a no-op once the tween has ended.
class TweenHandle {
public:
    TweenHandle() = default;
    explicit TweenHandle(std::uint64_t id) : m_id(id) {}

    TweenHandle& Ease(engine::Ease ease);
    TweenHandle& Delay(float seconds);
    /// Counts real time (runs while the time scale is 0).
    TweenHandle& Realtime(bool realtime = true);
    TweenHandle& OnComplete(std::function<void()> fn);
    /// Plays `count` times in all (-1: forever); Yoyo plays back and forth.
    TweenHandle& Loops(int count, LoopMode mode = LoopMode::Restart);
    /// Stops the tween where it is; with `complete` it first jumps to the end and runs OnComplete.
    void Kill(bool complete = false);
    bool IsActive() const;
    std::uint64_t Id() const { return m_id; }

private:
    std::uint64_t m_id = 0;
};

struct Tweens {
    static TweenHandle Move(Node& node, Vec2 to, float seconds);
    static TweenHandle Scale(Node& node, Vec2 to, float seconds);
    static TweenHandle Scale(Node& node, float to, float seconds) { return Scale(node, Vec2{to, to}, seconds); }
    static TweenHandle Rotate(Node& node, float toDegrees, float seconds);
    static TweenHandle Size(Node& node, Vec2 to, float seconds);
    static TweenHandle Color(Image& image, engine::Color to, float seconds);
    static TweenHandle Color(Label& label, engine::Color to, float seconds);
    static TweenHandle Fade(CanvasGroup& group, float to, float seconds);
    static TweenHandle Fade(Image& image, float to, float seconds);
    static TweenHandle Fade(Label& label, float to, float seconds);
    static TweenHandle Fill(Image& image, float to, float seconds);
    /// Calls `apply` with a value going from `from` to `to`; stops when `owner` is destroyed.
    static TweenHandle Value(Node& owner, float from, float to, float seconds, std::function<void(float)> apply);
    /// Kills every tween on or owned by the node (not its children).
    static void KillAll(Node& node, bool complete = false);
    /// Number of tweens running on the current engine.
    static int ActiveCount();
};

} // namespace engine
