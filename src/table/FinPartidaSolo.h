#pragma once
// The single-player end panel: when the 50 balls run out without the full card, it shows the
// prizes the player won and offers ten more balls for a rewarded ad (once per game).

#include "engine/Component.h"
#include "rules/ePremio.h"

#include <array>
#include <vector>

namespace engine {
class Node;
}

class TableHost;

class FinPartidaSolo : public engine::Component {
public:
    static constexpr size_t kNumLogros = 6; // line .. bingo

    /// One achievement slot per prize, line to bingo; child 0 the look of a prize not won,
    /// child 1 the look of a prize won.
    std::vector<engine::Node*> _logros;
    TableHost* ctrlBingo = nullptr;

    /// Shows the achievements of `premios`.
    void Mostrar(const std::vector<ePremio>& premios);
    /// Whether prize slot `i` shows as won.
    bool Ganado(size_t i) const { return i < kNumLogros && m_ganados[i]; }

    void OnEnable() override;
    void Update() override;

private:
    std::array<bool, kNumLogros> m_ganados{};
};

/// Builds the panel hidden under the table's root and sets the table's references to it
/// (finPartidaSinglePlayer, finPartidaSinglePlayerTransform, playExtraBallButton,
/// finPartidaSolo). Its two buttons answer the offer; the back key refuses it.
FinPartidaSolo& ConstruirFinPartidaSolo(engine::Node& raiz, TableHost& mesa);
