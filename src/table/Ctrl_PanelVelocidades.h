#pragma once
// The speed panel: cycles its own list of speeds and sets the table's speed.

#include "engine/Component.h"

#include <array>
#include <cstdint>
#include <string>

namespace engine {
class Label;
}

class TableHost;

class Ctrl_PanelVelocidades : public engine::Component {
public:
    std::array<float, 4> _velocidadesValues{0.5f, 1.0f, 1.5f, 2.0f};
    /// Index of the speed last set by the panel; starts at speed 1 whatever is stored.
    int32_t _velocidadActual = 1;
    TableHost* ctrlBingo = nullptr;
    /// Shows the table's current speed ("1.5x").
    engine::Label* txtVelocidad = nullptr;

    void SiguienteVelocidad();
    void Update() override;
    /// A speed as the table writes it: "0.5x", "1x", "1.5x".
    static std::string TextoVelocidad(float vel);
};
