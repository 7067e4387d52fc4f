#pragma once

#include "rules/ePremio.h"

#include <array>
#include <cstdint>
#include <vector>

class IRandom;
class MesaBingo;

/// A cell of a card: row 0-4 from the top, column 0-4 from the left.
struct PosicionCasilla {
    int32_t iFila = 0;
    int32_t iColumna = 0;
    bool operator==(const PosicionCasilla&) const = default;
};

/// One 5×5 card of the 75-ball game and the tests of every prize against the drawn balls.
/// Prizes are met by the drum alone, never by what the player marked.
class Carton {
public:
    static constexpr int32_t kLado = 5;
    static constexpr int32_t kNumerosPorColumna = 15;

    /// [row][column]; column c holds 15c+1..15c+15; [2][2] is the free centre, 0.
    /// All zeros until the card is made.
    std::array<std::array<int32_t, kLado>, kLado> mNumeros{};

    /// Makes a new random card, columns 0 to 4 in turn, from the shared generator.
    void IniciarAmericanoAleatorio();
    void IniciarAmericanoAleatorio(IRandom& random);

    /// Fills one column with five distinct numbers of its range, in the order picked.
    void ColumanaAmericanaAleatoria(int32_t iColumna);
    void ColumanaAmericanaAleatoria(int32_t iColumna, IRandom& random);

    /// True once the card holds ball numbers. A card never made meets no prize.
    bool EstaGenerado() const;

    /// The cell rule: the free centre, or a number the drum has drawn. Cells off the card
    /// are never complete.
    bool CasillaCompleta(int32_t iFila, int32_t iColumna, const MesaBingo& ctrlBingo) const;

    bool ComprobarFila(int32_t iFila, const MesaBingo& ctrlBingo) const;
    bool ComprobarColumna(int32_t iColumna, const MesaBingo& ctrlBingo) const;
    bool ComprobarDiagonalIzqDerDescendente(const MesaBingo& ctrlBingo) const; // [0,0] … [4,4]
    bool ComprobarDiagonalIzqDerAscendente(const MesaBingo& ctrlBingo) const;  // [4,0] … [0,4]
    bool ComprobarEsquinas(const MesaBingo& ctrlBingo) const;
    bool ComprobarContorno(const MesaBingo& ctrlBingo) const;
    bool ComprobarPosiciones(const std::vector<PosicionCasilla>& lPosiciones, const MesaBingo& ctrlBingo) const;
    bool ComprobarBingo(const MesaBingo& ctrlBingo) const;

    /// Every cell of the table's custom shape complete; a shape that cannot be tested is never met.
    bool ComprobarForma(const MesaBingo& ctrlBingo) const;

    /// Whether the prize is met; a value outside the enumeration never is.
    bool SeCumplePremio(ePremio premioAct, const MesaBingo& ctrlBingo) const;

    /// The prizes of lPremiosDisponibles that are met, in that list's order (repeats kept).
    std::vector<ePremio> CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles,
                                         const MesaBingo& ctrlBingo) const;

    /// The cells to highlight for a prize that is met, against the table on screen;
    /// empty when the prize is not met or no table is shown.
    std::vector<PosicionCasilla> ObtListaCasillasPremio(ePremio premioAct) const;
    std::vector<PosicionCasilla> ObtListaCasillasPremio(ePremio premioAct, const MesaBingo& ctrlBingo) const;
};
