#pragma once
// A simulated opponent of a solo game: one hidden card and a level-driven chance to look at it
// after each ball.

#include "rules/Carton.h"
#include "rules/ePremio.h"
#include "shell/DatosBot.h"

#include <cstdint>
#include <memory>
#include <vector>

class IRandom;
class MesaBingo;

class Ctrl_BotGame {
public:
    std::shared_ptr<DatosBot> datosBot;
    std::vector<Carton> lCartones;
    int32_t numCartones = 1;
    int32_t nivel = 1;
    float pComprobar = 100.0f; // chance in percent of looking after a ball: nivel × 5
    std::vector<ePremio> lPremios;

    /// Keeps the character, makes the bot's cards from the shared generator, takes its level.
    void IniciarBot(std::shared_ptr<DatosBot> pDatosBot);

    /// Whether the bot looks at its cards this time: a draw r of 0..99 against pComprobar.
    bool DecideMirar();
    bool DecideMirar(IRandom& random);

    /// The prizes of lPremiosDisponibles its cards meet, without repeats, in that list's order.
    std::vector<ePremio> CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles, const MesaBingo& bingo) const;
};
