/*
 * Turns requests such as "move this node there in 0.3 s" into specs for the current engine's
 * TweenManager and gives back handles that hold only an id. Each factory wraps its change in two
 * nested closures: the outer one reads the start value when the tween begins, the inner one writes
 * the value for an eased progress k. The manager calls them and passes k through Evaluate first.
 * Handle calls look the manager up by engine each time, so they do nothing when no engine exists.
 */
#include "engine/Tween.h"

#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/TweenManager.h"

#include <cmath>
#include <numbers>

namespace engine {

// Clamping first makes both ends exact, whatever rounding or remainder a formula has: OutElastic
// at 1 would give about 1.0005. Between the ends, the Back and Elastic curves may leave 0..1.
float Evaluate(Ease ease, float t) {
    if (t <= 0.0f)
        return 0.0f;
    if (t >= 1.0f)
        return 1.0f;
    constexpr float kBack = 1.70158f;
    constexpr float kPi = std::numbers::pi_v<float>;
    switch (ease) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1.0f - (1.0f - t) * (1.0f - t);
    // Two mirrored halves that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
    case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 2.0f) / 2.0f;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1.0f - std::pow(1.0f - t, 3.0f);
    case Ease::InOutCubic: return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 3.0f) / 2.0f;
    case Ease::InOut: return -(std::cos(kPi * t) - 1.0f) / 2.0f;
    case Ease::InSine: return 1.0f - std::cos(t * kPi / 2.0f);
    case Ease::OutSine: return std::sin(t * kPi / 2.0f);
    case Ease::InBack: return (kBack + 1.0f) * t * t * t - kBack * t * t;
    // Overshoots the target and returns: at t = 0.5, u is -0.5 and the result is 1 - 0.338 +
    // 0.425, about 1.088.
    case Ease::OutBack: {
        float u = t - 1.0f;
        return 1.0f + (kBack + 1.0f) * u * u * u + kBack * u * u;
    }
    // Dips below 0 in the first half and rises above 1 in the second; t = 0.25 gives about -0.1.
    case Ease::InOutBack: {
        constexpr float c2 = kBack * 1.525f;
        return t < 0.5f ? (std::pow(2.0f * t, 2.0f) * ((c2 + 1.0f) * 2.0f * t - c2)) / 2.0f
                        : (std::pow(2.0f * t - 2.0f, 2.0f) * ((c2 + 1.0f) * (t * 2.0f - 2.0f) + c2) + 2.0f) / 2.0f;
    }
    case Ease::OutElastic: {
        constexpr float c4 = (2.0f * kPi) / 3.0f;
        return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c4) + 1.0f;
    }
    // Four parabolas joined where they reach 1. As n1 is d1 squared, the first gets there at t =
    // 1/d1. Each later branch shifts t to the middle of its arc, where the value drops to 0.75,
    // 0.9375 and 0.984375 in turn. Changing one constant alone breaks the joins.
    case Ease::OutBounce: {
        constexpr float n1 = 7.5625f;
        constexpr float d1 = 2.75f;
        if (t < 1.0f / d1)
            return n1 * t * t;
        if (t < 2.0f / d1) {
            t -= 1.5f / d1;
            return n1 * t * t + 0.75f;
        }
        if (t < 2.5f / d1) {
            t -= 2.25f / d1;
            return n1 * t * t + 0.9375f;
        }
        t -= 2.625f / d1;
        return n1 * t * t + 0.984375f;
    }
    }
    return t;
}

namespace {
TweenManager* Manager() {
    Engine* engine = Engine::TryGet();
    return engine ? &engine->GetTweens() : nullptr;
}

// Common path of all factories. Without an engine it returns a handle with id 0, which matches no
// tween because the manager numbers them from 1, so chained calls stay harmless.
TweenHandle AddTween(Node& target, float seconds, std::function<TweenManager::Apply()> begin) {
    TweenManager* manager = Manager();
    if (!manager) {
        Log().error("A tween was asked for with no engine");
        return {};
    }
    TweenManager::Spec spec;
    spec.target = target.Ref();
    spec.begin = std::move(begin);
    // Negative, NaN and infinite times become 0: such a tween writes its end value on the first
    // step it runs.
    spec.duration = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    return TweenHandle(manager->Add(std::move(spec)));
}
} // namespace

// The parameter type needs engine:: because inside the class plain Ease names this method.
TweenHandle& TweenHandle::Ease(engine::Ease ease) {
    if (auto* m = Manager())
        m->SetEase(m_id, ease);
    return *this;
}
TweenHandle& TweenHandle::Delay(float seconds) {
    if (auto* m = Manager())
        m->SetDelay(m_id, seconds);
    return *this;
}
TweenHandle& TweenHandle::Realtime(bool realtime) {
    if (auto* m = Manager())
        m->SetRealtime(m_id, realtime);
    return *this;
}
// Holds one callback; a later call replaces the earlier one.
TweenHandle& TweenHandle::OnComplete(std::function<void()> fn) {
    if (auto* m = Manager())
        m->SetOnComplete(m_id, std::move(fn));
    return *this;
}
TweenHandle& TweenHandle::Loops(int count, LoopMode mode) {
    if (auto* m = Manager())
        m->SetLoops(m_id, count, mode);
    return *this;
}
void TweenHandle::Kill(bool complete) {
    if (auto* m = Manager())
        m->Kill(m_id, complete);
}
bool TweenHandle::IsActive() const {
    auto* m = Manager();
    return m && m->IsActive(m_id);
}

// Every apply closure holds the NodeRef; the manager checks it before each call.
TweenHandle Tweens::Move(Node& node, Vec2 to, float seconds) {
    NodeRef ref = node.Ref();
    return AddTween(node, seconds, [ref, to]() -> TweenManager::Apply {
        // Read when the tween begins, not when it is requested, so a delayed move starts from
        // wherever the node is by then. Loops reuse this same start value.
        Vec2 from = ref.Get()->position;
        // k can pass 1 with an overshooting ease, which works because Lerp extrapolates: from 0 to
        // 100 at k = 1.088 gives 108.8.
        return [ref, from, to](float k) { ref.Get()->position = Vec2::Lerp(from, to, k); };
    });
}

TweenHandle Tweens::Scale(Node& node, Vec2 to, float seconds) {
    NodeRef ref = node.Ref();
    return AddTween(node, seconds, [ref, to]() -> TweenManager::Apply {
        Vec2 from = ref.Get()->scale;
        return [ref, from, to](float k) { ref.Get()->scale = Vec2::Lerp(from, to, k); };
    });
}

TweenHandle Tweens::Rotate(Node& node, float toDegrees, float seconds) {
    NodeRef ref = node.Ref();
    return AddTween(node, seconds, [ref, toDegrees]() -> TweenManager::Apply {
        float from = ref.Get()->rotation;
        // Interpolates the plain number and does not look for the shorter way round: from 350 to
        // 10 turns back through 340 degrees.
        return [ref, from, toDegrees](float k) { ref.Get()->rotation = from + (toDegrees - from) * k; };
    });
}

TweenHandle Tweens::Size(Node& node, Vec2 to, float seconds) {
    NodeRef ref = node.Ref();
    return AddTween(node, seconds, [ref, to]() -> TweenManager::Apply {
        Vec2 from = ref.Get()->size;
        return [ref, from, to](float k) { ref.Get()->size = Vec2::Lerp(from, to, k); };
    });
}

TweenHandle Tweens::Color(Image& image, engine::Color to, float seconds) {
    Image* target = &image;
    return AddTween(image.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        engine::Color from = target->color;
        // Writes all four channels, alpha included. If a Fade runs on the same image, whichever
        // tween was added later writes last in a step and wins.
        return [target, from, to](float k) { target->color = engine::Color::Lerp(from, to, k); };
    });
}

TweenHandle Tweens::Color(Label& label, engine::Color to, float seconds) {
    Label* target = &label;
    return AddTween(label.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        engine::Color from = target->color;
        return [target, from, to](float k) { target->color = engine::Color::Lerp(from, to, k); };
    });
}

TweenHandle Tweens::Fade(CanvasGroup& group, float to, float seconds) {
    CanvasGroup* target = &group;
    return AddTween(group.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        float from = target->alpha;
        return [target, from, to](float k) { target->alpha = from + (to - from) * k; };
    });
}

TweenHandle Tweens::Fade(Image& image, float to, float seconds) {
    Image* target = &image;
    return AddTween(image.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        float from = target->color.a;
        // Touches alpha only, leaving red, green and blue to other code.
        return [target, from, to](float k) { target->color.a = from + (to - from) * k; };
    });
}

TweenHandle Tweens::Fade(Label& label, float to, float seconds) {
    Label* target = &label;
    return AddTween(label.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        float from = target->color.a;
        return [target, from, to](float k) { target->color.a = from + (to - from) * k; };
    });
}

TweenHandle Tweens::Fill(Image& image, float to, float seconds) {
    Image* target = &image;
    return AddTween(image.GetNode(), seconds, [target, to]() -> TweenManager::Apply {
        float from = target->fillAmount;
        return [target, from, to](float k) { target->fillAmount = from + (to - from) * k; };
    });
}

TweenHandle Tweens::Value(Node& owner, float from, float to, float seconds, std::function<void(float)> apply) {
    // The closures that capture the callback may be copied; sharing one instance keeps any state
    // inside it common to all copies.
    auto fn = std::make_shared<std::function<void(float)>>(std::move(apply));
    return AddTween(owner, seconds, [fn, from, to]() -> TweenManager::Apply {
        return [fn, from, to](float k) {
            // An empty std::function throws when called, so a missing callback is skipped.
            if (*fn)
                (*fn)(from + (to - from) * k);
        };
    });
}

// Matches the node given as the spec's target, so tweens of an image, label or group on that node
// are stopped too, as are Value tweens it owns.
void Tweens::KillAll(Node& node, bool complete) {
    if (auto* m = Manager())
        m->KillAll(node, complete);
}

int Tweens::ActiveCount() {
    auto* m = Manager();
    return m ? m->Count() : 0;
}

} // namespace engine
