#pragma once
// A fresh engine stepped at 1/60 s per frame, with no sleeping.

#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"

#include <gtest/gtest.h>

#include <memory>

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : engine(std::make_unique<engine::Engine>()), clock(*engine) {}

    engine::Node& Root() { return engine->Scenes().ActiveScene().Root(); }
    void Frames(int n) { clock.Step(n); }

    std::unique_ptr<engine::Engine> engine;
    engine::HeadlessClock clock;
};
