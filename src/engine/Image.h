#pragma once
// Image: a texture, a generated shape or a solid colour filling the node's rect.

#include "engine/Component.h"
#include "engine/Texture.h"
#include "engine/Types.h"

#include <string>

namespace engine {

class Image : public Component {
public:
    using Shape = ShapeKind;
    using Fill = FillMethod;

    Shape shape = Shape::Rect;
    float cornerRadius = 0.0f;  // RoundedRect
    float ringThickness = 4.0f; // Ring
    /// An asset path ("pictures/bot_1.png"); empty for a plain shape. `textureRef` wins when set.
    std::string texture;
    TextureRef textureRef;
    Color color = Color::White(); // tint (or the fill colour of a shape)
    float fillAmount = 1.0f;      // 0..1
    FillMethod fillMethod = FillMethod::Horizontal;
    bool preserveAspect = false;
    /// Whether pointer input stops here (and goes to the nearest handler above it).
    bool raycastTarget = true;

    bool HasTexture() const { return textureRef != nullptr || !texture.empty(); }
};

} // namespace engine
