#pragma once
// Label: UTF-8 text laid out in the node's rect.

#include "engine/Component.h"
#include "engine/Types.h"

#include <string>

namespace engine {

class Label : public Component {
public:
    using Align = TextAlign;
    using VAlign = TextVAlign;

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
};

} // namespace engine
