#pragma once
// One of the player's card views: owns the card, lays out its 25 cells, forwards the prize tests
// to the card with the table, highlights won prizes and corrects the player's marks.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "rules/Carton.h"
#include "rules/ePremio.h"

#include <cstdint>
#include <vector>

class TableHost;
class Ctrl_NumCarton;

class Ctrl_Carton : public engine::Component {
public:
    TableHost* ctrlBingo = nullptr;
    Carton carton;
    /// The cells in row order: index = row × 5 + column.
    std::vector<Ctrl_NumCarton*> lNumCarton;

    /// The card is made the first time the view is shown.
    void OnEnable() override;
    /// True once the card has been made (a view removed at set-up never makes one).
    bool CartonIniciado() const { return m_iniciado; }
    /// Writes the card's numbers into the cells.
    void IniciarCarton();

    // The prize tests of the card against the table's drum (false without a table).
    bool ComprobarBingo() const;
    bool ComprobarFila(int32_t iFila) const;
    bool ComprobarColumna(int32_t iColumna) const;
    bool ComprobarDiagonalIzqDerDescendente() const;
    bool ComprobarDiagonalIzqDerAscendente() const;
    bool ComprobarEsquinas() const;
    bool ComprobarPosiciones(const std::vector<PosicionCasilla>& lPosiciones) const;
    bool SeCumplePremio(ePremio premioAct) const;
    std::vector<ePremio> CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles) const;

    /// Marks the drawn number `num` as a tap would, unless already marked.
    void AutoJugarBola(int32_t num);
    /// Highlights and locks the cells of a won prize, when this card meets it.
    void MarcarPremio(ePremio premio);
    /// True when some mark differs from the drawn balls (free centre and prize cells excepted).
    bool HayAlgunError() const;
    /// Whether one cell is wrongly marked or wrongly unmarked.
    bool CasillaErronea(const Ctrl_NumCarton& casilla) const;
    /// Fixes the wrong marks one by one, 0.1 s apart.
    engine::Routine Corregir();

private:
    void GenerarCarton();
    bool m_iniciado = false;
};
