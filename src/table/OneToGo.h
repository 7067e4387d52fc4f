#pragma once
// "One to go": the cells whose number, if it came next, would complete a prize still open on
// the card. The table rings them softly; a setting turns the rings off.

#include "engine/Component.h"
#include "rules/Carton.h"
#include "rules/MesaBingo.h"
#include "rules/ePremio.h"

#include <array>
#include <cstddef>
#include <vector>

class TableHost;

/// Index row × 5 + column: true for a cell not yet drawn that alone stands between the card and
/// an open prize it does not meet yet. A prize already met rings nothing (it wants a claim).
std::array<bool, 25> OneToGoCells(const Carton& card, const MesaBingo& table, const std::vector<ePremio>& open);

/// Shows the ring child ("OneToGo") of every one-to-go cell of the player's cards, refreshed
/// when a ball is drawn or a prize is taken.
class OneToGoRings : public engine::Component {
public:
    TableHost* table = nullptr;
    /// Read from the player's setting when the table starts.
    bool enabled = true;

    void Start() override;
    void Update() override;
    /// Recomputes every card's rings now.
    void Refresh();

private:
    std::size_t m_drawn = static_cast<std::size_t>(-1);
    std::size_t m_open = 0;
    std::size_t m_cards = 0;
};
