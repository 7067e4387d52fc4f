#pragma once
// CanvasGroup: alpha and input switches applied to a node and everything under it.

#include "engine/Component.h"

namespace engine {

class CanvasGroup : public Component {
public:
    float alpha = 1.0f;         // multiplied down the tree
    bool interactable = true;   // false: handlers below do not act (they still take the hit)
    bool blocksRaycasts = true; // false: nothing below is hit; input passes to what lies beneath
};

} // namespace engine
