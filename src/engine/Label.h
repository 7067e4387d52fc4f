#pragma once
// Label: UTF-8 text laid out in the node's rect.

#include "engine/Component.h"
#include "engine/Types.h"

#include <cstdint>
#include <string>

namespace engine {

/// How a label's text is drawn in its box (see Label::Fit).
struct FittedText {
    float fontSize = 0.0f;
    bool wrap = false;
    /// False when even the floor size, wrapped, does not fit: the text is drawn smaller still so
    /// it stays inside, but the box is too small for it (the overflow test reports these).
    bool fits = true;
    /// The size the text takes at `fontSize`.
    Vec2 size{};
};

class Label : public Component {
public:
    using Align = TextAlign;
    using VAlign = TextVAlign;

    /// No text is shrunk below this many design pixels (nor below 60% of its own size) while the
    /// box can hold it; smaller texts keep their size.
    static constexpr float kMinFontSize = 14.0f;
    static constexpr float kMinFontShare = 0.6f;

    std::string text;
    float fontSize = 32.0f;
    bool bold = false;
    Color color = Color::White();
    TextAlign align = TextAlign::Center;
    TextVAlign valign = TextVAlign::Middle;
    bool wrap = false;
    Color outlineColor = Color::Black();
    float outlineWidth = 0.0f;
    bool shadow = false;
    Color shadowColor{0.0f, 0.0f, 0.0f, 0.5f};
    Vec2 shadowOffset{2.0f, 3.0f};
    /// Labels let pointer input through unless asked otherwise.
    bool raycastTarget = false;

    /// The size the text takes with the current renderer's fonts (an estimate when headless).
    Vec2 PreferredSize() const;

    /// The one fitting rule every label is drawn with: the text keeps `fontSize` when it fits the
    /// node's box; else it shrinks, on one line, down to the floor; else it wraps at the box's
    /// width (between words), shrinking down to the floor; else it shrinks further until it fits.
    /// A `wrap` label starts at the wrapping step. A box side of 0 does not bound the text.
    FittedText Fit() const;
    /// The floor of the shrinking for a text of this size.
    static float FloorFontSize(float fontSize);

private:
    struct FitKey {
        std::string text;
        float fontSize = 0.0f;
        bool bold = false;
        bool wrap = false;
        Vec2 box{};
        std::uint64_t metrics = 0;
        bool operator==(const FitKey&) const = default;
    };
    mutable FitKey m_fitKey;
    mutable FittedText m_fitted;
};

} // namespace engine
