#pragma once
// One cell of a card view: shows a number, marks and unmarks on a tap, locks once it belongs to
// a prize the player won.

#include "engine/Component.h"
#include "engine/Types.h"

#include <cstdint>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

class TableHost;

class Ctrl_NumCarton : public engine::Component {
public:
    int32_t fila = 0;
    int32_t columna = 0;
    int32_t numero = 0; // 0 for the free centre
    bool tachado = false;
    bool premiado = false; // part of a won prize: can no longer be unmarked

    // Views (set by the card builder).
    engine::Node* goCasillaNormal = nullptr;
    engine::Node* goCasillaEspecial = nullptr;
    engine::Label* txtNum = nullptr;
    engine::Node* goNumtachado = nullptr; // the mark overlay (the warm dab)
    engine::Image* imgNumtachado = nullptr;
    engine::Node* m_numTachadoRT = nullptr;
    engine::Node* m_txtNumRT = nullptr;
    engine::Color m_numberColor = engine::Color::Hex(0x2B2350);
    engine::Color colorTachado = engine::Color::Hex(0xFF7A3D);
    engine::Color colorPremio = engine::Color::Hex(0xF2B705);
    /// The table, for the marking sound (set when the card is laid out).
    TableHost* ctrlBingo = nullptr;

    /// Shows `num`; 0 (or less) shows the free-centre face, already marked.
    void SetNumero(int32_t num);
    /// The cell's tap: flips the mark unless the cell is locked by a prize.
    void ClickNumero();
    /// The marking animation (`tachar` true) or the return to the unmarked look.
    void TacharNumero(bool tachar);
    /// Locks the cell as part of a won prize and paints it in the prize colour.
    void SetPremiado();
};
