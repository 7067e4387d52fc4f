#pragma once

#include <cstdint>
#include <vector>

class IRandom;

/// The drum of one game: the balls still to draw and the balls drawn, newest first.
/// The drawn list is the game's record; a guest device replaces it from the room.
class Bingo {
public:
    int32_t numMax = 75;
    std::vector<int32_t> lBolasSalidas;   // newest at index 0
    std::vector<int32_t> lBolasRestantes; // order carries no meaning once drawing starts

    /// Empties the drawn list and fills the drum with 1..numMax (nothing when numMax <= 0).
    void Iniciar(int32_t numMax);

    /// Draws one ball at a uniformly chosen position of the drum, from the shared generator.
    /// Returns -1, changing nothing, when the drum is empty.
    int32_t SacarBola();
    int32_t SacarBola(IRandom& random);

    /// True when numBola has been drawn; numbers that cannot be balls are never out.
    bool BolaSalida(int32_t numBola) const;

    /// Replaces the drawn list with one received from elsewhere (newest first), keeping the
    /// drum as it is. Entries that cannot be balls (outside 1..numMax) and repeats of a newer
    /// entry are left out; returns how many were left out.
    int32_t EstablecerBolasSalidas(const std::vector<int32_t>& lBolas);
};
