#pragma once
// Keeps its object alive across scene loads.

#include "engine/Component.h"

class PersistentObject : public engine::Component {
public:
    void Start() override;
};
