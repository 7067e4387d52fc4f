#pragma once
// One cell of the board of drawn numbers: a number that gets a circle once drawn.

#include "engine/Component.h"

#include <cstdint>

namespace engine {
class Label;
class Node;
} // namespace engine

class Ctrl_NumMatriz : public engine::Component {
public:
    engine::Label* txtNum = nullptr;
    engine::Node* goCirculo = nullptr;
    int32_t iValor = 0;
    bool marcado = false;

    void SetNumero(int32_t valor);
    /// Circles the number and turns it white.
    void Marcar();
};
