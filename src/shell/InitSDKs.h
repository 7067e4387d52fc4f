#pragma once
// Runs a list of initialisation actions one per frame, the last in the list first.

#include "engine/Component.h"

#include <functional>
#include <vector>

class InitSDKs : public engine::Component {
public:
    std::vector<std::function<void()>> m_initializations;
    int m_remainingSDKs = 0;

    void Start() override;
    void Update() override;
};
