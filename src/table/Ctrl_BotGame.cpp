/*
 * Plays the opponent's side of a game without any view. IniciarBot deals random cards and turns
 * the level into a threshold, DecideMirar draws against that threshold, and CalcularPremios tests
 * the cards against the table. IniciarBot has to come first, since CalcularPremios finds nothing
 * while there are no cards. CalcularPremios doesn't consult DecideMirar, so combining the two is
 * left to the caller.
 */
#include "table/Ctrl_BotGame.h"

#include "rules/IRandom.h"

#include <algorithm>

void Ctrl_BotGame::IniciarBot(std::shared_ptr<DatosBot> pDatosBot) {
    datosBot = std::move(pDatosBot);
    lCartones.clear();
    for (int32_t i = 0; i < numCartones; ++i) {
        Carton carton;
        carton.IniciarAmericanoAleatorio();
        lCartones.push_back(carton);
    }
    nivel = datosBot ? datosBot->nivel : 1;
    pComprobar = static_cast<float>(nivel) * 5.0f;
    lPremios.clear();
}

bool Ctrl_BotGame::DecideMirar() { return DecideMirar(IRandom::Shared()); }

// Equality passes: at level 1 the threshold is 5, so draws 0 to 5 succeed, and from level 20 on
// every draw does.
bool Ctrl_BotGame::DecideMirar(IRandom& random) {
    const int32_t r = random.Range(0, 100);
    return !(pComprobar < static_cast<float>(r));
}

std::vector<ePremio> Ctrl_BotGame::CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles,
                                                   const MesaBingo& bingo) const {
    std::vector<ePremio> encontrados;
    for (const Carton& carton : lCartones)
        for (ePremio p : carton.CalcularPremios(lPremiosDisponibles, bingo))
            if (std::find(encontrados.begin(), encontrados.end(), p) == encontrados.end())
                encontrados.push_back(p);
    // Keep the order of the available list, which is the award order.
    std::vector<ePremio> ordenados;
    for (ePremio p : lPremiosDisponibles)
        if (std::find(encontrados.begin(), encontrados.end(), p) != encontrados.end() &&
            std::find(ordenados.begin(), ordenados.end(), p) == ordenados.end())
            ordenados.push_back(p);
    return ordenados;
}
