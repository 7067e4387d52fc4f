#include "engine/Label.h"

#include "engine/Engine.h"
#include "engine/Node.h"

namespace engine {

Vec2 Label::PreferredSize() const {
    float wrapWidth = wrap ? GetNode().size.x : 0.0f;
    if (Engine* engine = Engine::TryGet())
        return engine->MeasureText(text, fontSize, bold, wrapWidth);
    return EstimateTextSize(text, fontSize, bold, wrapWidth);
}

} // namespace engine
