#pragma once
// Spins its object (a waiting indicator).

#include "engine/Component.h"

class RotateUI : public engine::Component {
public:
    /// Degrees per second.
    float rotationSpeed = 200.0f;

    void Update() override;
};
