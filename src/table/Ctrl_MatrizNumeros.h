#pragma once
// The board of drawn numbers: all 75 numbers with the drawn ones circled, and in a solo game the
// button that corrects the player's marks.

#include "engine/Component.h"

#include <cstdint>
#include <vector>

namespace engine {
class Node;
}

class TableHost;
class Ctrl_NumMatriz;

class Ctrl_MatrizNumeros : public engine::Component {
public:
    /// 75 cells for the numbers 1–75 in order.
    std::vector<Ctrl_NumMatriz*> lNumeros;
    engine::Node* goBotCorregir = nullptr;
    /// The popup's panel (shown and hidden; this component stays on an always-active node).
    engine::Node* goPanel = nullptr;
    TableHost* ctrlBingo = nullptr;

    /// Circles `num` (ignored outside 1–75).
    void MarcarNumeros(int32_t num);
    /// Writes 1–75 into the cells.
    void IniciarNums();
    /// Opens the popup from the see-numbers button: sets the Matrix flag, sends the tap event;
    /// the first time also writes the numbers and, in any game but solo, hides the correction.
    void Abrir();
    /// Clears the Matrix flag and hides the popup.
    void Cerrar();
    /// The correction button: starts the correction of every card and closes.
    void ClickCorregirRewarded();
    bool Abierto() const;

    void Update() override; // the back key closes it

private:
    bool m_iniciado = false;
    std::uint64_t m_frameAbierto = 0;
};
