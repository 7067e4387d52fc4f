/*
 * Fills one standings row from a prize list: covers, card total, position and crown. The widgets
 * are optional, but `puntos` is set regardless, since the standings are ranked by it.
 */
#include "progress/Ctrl_FInPosJugador.h"

#include "engine/Label.h"
#include "engine/Node.h"

#include <algorithm>

int32_t Ctrl_FInPosJugador::CalcularPuntos(const std::vector<ePremio>& lPremios) {
    int32_t p = 0;
    for (ePremio premio : lPremios)
        p += premio == ePremio::bingo ? 100 : 1;
    return p;
}

void Ctrl_FInPosJugador::EstablecerPremios(const std::vector<ePremio>& lPremios, const int32_t* aPremiosCartones,
                                           size_t numPremios) {
    for (size_t i = 0; i < lGoPremiosTapados.size(); ++i)
        if (engine::Node* tapa = lGoPremiosTapados[i]) {
            // Cover i belongs to the prize whose enum value is i, so the vector must keep the
            // enum's order.
            const bool ganado = std::find(lPremios.begin(), lPremios.end(), static_cast<ePremio>(i)) != lPremios.end();
            tapa->SetActive(!ganado);
        }
    puntos = CalcularPuntos(lPremios);
    int32_t cartones = 0;
    for (ePremio premio : lPremios) {
        // The enum value also indexes the card table; a prize beyond its end, or a null table,
        // adds no cards.
        const auto i = static_cast<size_t>(premio);
        if (aPremiosCartones && i < numPremios)
            cartones += aPremiosCartones[i];
    }
    if (txtCartones)
        txtCartones->text = std::to_string(cartones);
}

void Ctrl_FInPosJugador::EstablecerPosicion(int32_t indice) {
    if (txtPos)
        txtPos->text = std::to_string(indice + 1);
    if (goCorona)
        goCorona->SetActive(indice == 0);
}
