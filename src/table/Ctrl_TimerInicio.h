#pragma once
// The start-timer overlay: counts down the seconds to the first ball. The table hides it when
// the first ball is drawn.

#include "engine/Component.h"

#include <cstdint>

namespace engine {
class Label;
class Image;
} // namespace engine

class TableHost;

class Ctrl_TimerInicio : public engine::Component {
public:
    engine::Label* txtCuenta = nullptr;
    engine::Image* imgAro = nullptr; // a radial gauge emptying towards the first ball
    TableHost* ctrlBingo = nullptr;

    void OnEnable() override;
    void Update() override;
    /// Whole seconds left to the first ball at the current speed (at least 1 while shown).
    int32_t SegundosRestantes() const;

private:
    double m_inicio = 0.0;
};
