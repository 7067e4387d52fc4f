#pragma once

#include "rules/Bingo.h"
#include "rules/BingoForma.h"

/// What the prize tests read from the table: its drum and the custom shape in force.
/// The table controller derives from it, so a card is tested against the table itself.
class MesaBingo {
public:
    Bingo bingo;
    BingoForma bingo_custom_forma; // empty until the content sets one: never met

    MesaBingo() = default;
    MesaBingo(const MesaBingo&) = default;
    MesaBingo& operator=(const MesaBingo&) = default;
    ~MesaBingo();

    /// The table on screen, for the card's prize cells that take no table; nullptr when
    /// no table is shown.
    static MesaBingo* ObtMesaActual();

    /// Called by the table when it starts. A table that goes away stops being current.
    static void EstablecerMesaActual(MesaBingo* mesa);
};
