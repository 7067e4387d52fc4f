#pragma once
// The plain record of a finished game that the table hands to the screens above it (the
// results, the wallet): what the player won and how every player of the game did.

#include "rules/ePremio.h"
#include "shell/eTipos.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// One player of the game as the standings show it, in the table's order.
struct GameStanding {
    /// The local player: the results screen fills in the stored name, level and photo.
    bool isPlayer = false;
    std::string name;
    int32_t level = 0;
    /// A picture asset (bots); empty for people, whose photo is loaded by `userId`.
    std::string picture;
    std::string userId;
    std::vector<ePremio> prizes;
};

struct GameResult {
    int32_t cartonesGanados = 0;
    int32_t expGanada = 0;
    eTipo_partida tipoPartida = eTipo_partida::solo;
    /// Online: this device created the room.
    bool roomCreator = false;
    /// Cards played in this game.
    int32_t numCartones = 0;
    /// The player's prizes in award order.
    std::vector<ePremio> lPremiosGanadosPlayer;
    /// Cards each prize kind is worth, indexed by ePremio line..bingo.
    std::array<int32_t, 6> aPremiosCartones{};
    /// Solo: the player, then the bots; online: the room's members.
    std::vector<GameStanding> standings;
};
