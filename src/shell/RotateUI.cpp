#include "shell/RotateUI.h"

#include "engine/Node.h"
#include "engine/Time.h"

#include <cmath>

void RotateUI::Update() {
    float r = GetNode().rotation + rotationSpeed * static_cast<float>(engine::Time::deltaTime());
    // Kept within one turn so a long wait does not lose float precision.
    GetNode().rotation = std::fmod(r, 360.0f);
}
