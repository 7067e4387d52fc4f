/*
 * Keeps the balls of one game in two lists: a draw moves a ball from the remaining list to the
 * front of the drawn one, and lookups read the drawn list alone. A fresh object has an empty drum,
 * so SacarBola returns -1 until Iniciar fills it.
 */
#include "rules/Bingo.h"

#include "rules/IRandom.h"

#include <algorithm>
#include <cassert>

void Bingo::Iniciar(int32_t numMaxNuevo) {
    numMax = numMaxNuevo;
    lBolasSalidas = {};
    lBolasRestantes = {};
    if (numMax > 0) {
        lBolasRestantes.reserve(static_cast<size_t>(numMax));
        for (int32_t i = 1; i <= numMax; ++i)
            lBolasRestantes.push_back(i);
    }
}

int32_t Bingo::SacarBola() { return SacarBola(IRandom::Shared()); }

int32_t Bingo::SacarBola(IRandom& random) {
    const auto n = static_cast<int32_t>(lBolasRestantes.size());
    if (n == 0)
        return -1;
    const int32_t index = random.Range(0, n);
    assert(index >= 0 && index < n && "generator returned an index outside [0, n)");
    const int32_t bola = lBolasRestantes[static_cast<size_t>(index)];
    lBolasSalidas.insert(lBolasSalidas.begin(), bola);
    // Erasing the drawn position keeps a ball from coming out twice: index 1 of {1, 2, 3} returns
    // 2 and leaves {1, 3}.
    lBolasRestantes.erase(lBolasRestantes.begin() + index);
    return bola;
}

bool Bingo::BolaSalida(int32_t numBola) const {
    if (numBola < 1 || numBola > numMax)
        return false;
    return std::find(lBolasSalidas.begin(), lBolasSalidas.end(), numBola) != lBolasSalidas.end();
}

int32_t Bingo::EstablecerBolasSalidas(const std::vector<int32_t>& lBolas) {
    std::vector<int32_t> lValidas;
    lValidas.reserve(lBolas.size());
    int32_t descartadas = 0;
    for (int32_t bola : lBolas) {
        // Searching the entries already kept lets the first copy win: with numMax 75, {7, 80, 7}
        // keeps {7} and returns 2.
        const bool valida =
            bola >= 1 && bola <= numMax && std::find(lValidas.begin(), lValidas.end(), bola) == lValidas.end();
        if (valida)
            lValidas.push_back(bola);
        else
            ++descartadas;
    }
    lBolasSalidas = std::move(lValidas);
    return descartadas;
}
