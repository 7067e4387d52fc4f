#pragma once
// A short notice at the bottom of the screen ("One free card for you", "No video right now",
// "This page cannot be opened"): a pill that fades in, stays a moment and fades out. It lives
// in the persistent scene, so a notice posted just before a scene change is still read after it.

#include "engine/Component.h"
#include "engine/Routine.h"

#include <string>

namespace engine {
class CanvasGroup;
class Label;
} // namespace engine

class ShortNotice : public engine::Component {
public:
    static constexpr double kSeconds = 2.5;

    engine::Label* txtNotice = nullptr;
    engine::CanvasGroup* group = nullptr;

    /// Shows the text of `code` in the interface language (builds the notice on first use).
    /// Traced as `notice` {code}.
    static void Post(const std::string& code);
    /// The live notice, or nullptr before the first post.
    static ShortNotice* Instance();

    void Show(const std::string& text);
    const std::string& ShownText() const { return m_text; }
    bool Showing() const;

private:
    engine::Routine Hold();
    std::string m_text;
    engine::RoutineHandle m_hold;
};
