#pragma once
// One row of the end-of-game standings: a player's picture, level, name, position, the cards
// its prizes are worth and which prizes it won.

#include "engine/Component.h"
#include "rules/ePremio.h"

#include <cstdint>
#include <vector>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_FInPosJugador : public engine::Component {
public:
    engine::Image* imgFoto = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Label* txtNombre = nullptr;
    engine::Label* txtPos = nullptr;
    engine::Label* txtCartones = nullptr;
    std::vector<engine::Node*> lGoPremiosTapados; // one cover per ePremio line..bingo
    int32_t puntos = 0;
    engine::Node* goCorona = nullptr;

    /// Covers the prizes not won, counts the points (100 a full card, 1 any other) and the cards.
    void EstablecerPremios(const std::vector<ePremio>& lPremios, const int32_t* aPremiosCartones, size_t numPremios);
    /// Points of a prize list: 100 for each full card, 1 for every other prize.
    static int32_t CalcularPuntos(const std::vector<ePremio>& lPremios);
    /// Shows the position (index + 1) and the crown on the first place.
    void EstablecerPosicion(int32_t indice);
};
