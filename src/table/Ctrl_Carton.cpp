/*
 * Ties one Carton, which knows the rules, to the row of cell views the player taps. The first
 * OnEnable deals the card and writes it into the cells; after that, prize tests go to the card
 * together with the table's model, while marks live in the cells. Prize tests therefore depend on
 * the table and not on what the player marked, and HayAlgunError and Corregir compare the two
 * sides. Without a table the tests answer false or an empty list.
 */
#include "table/Ctrl_Carton.h"

#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "table/Ctrl_NumCarton.h"
#include "table/TableHost.h"

void Ctrl_Carton::OnEnable() {
    if (m_iniciado)
        return;
    GenerarCarton();
    // The first showing pops the card in at the scale the table gave it.
    engine::Node& n = GetNode();
    // The final scale is read before shrinking, because the tween must end at the size the table
    // chose and not at a fixed 1.
    const engine::Vec2 escala = n.scale;
    n.scale = escala * 0.6f;
    engine::Tweens::Scale(n, escala, 0.35f).Ease(engine::Ease::OutBack);
}

void Ctrl_Carton::GenerarCarton() {
    // Set here so that hiding and showing the view again keeps the same card and marks.
    m_iniciado = true;
    carton = Carton{};
    carton.IniciarAmericanoAleatorio();
    IniciarCarton();
}

void Ctrl_Carton::IniciarCarton() {
    int32_t fila = 0;
    int32_t columna = 0;
    // A null cell still advances the position, so the ones after it keep their numbers: index 7 is
    // row 1, column 2 either way. Cells past the last row are ignored.
    for (Ctrl_NumCarton* casilla : lNumCarton) {
        if (fila >= Carton::kLado)
            break;
        if (casilla) {
            casilla->ctrlBingo = ctrlBingo;
            casilla->fila = fila;
            casilla->columna = columna;
            casilla->SetNumero(carton.mNumeros[fila][columna]);
        }
        if (++columna == Carton::kLado) {
            columna = 0;
            ++fila;
        }
    }
}

bool Ctrl_Carton::ComprobarBingo() const { return ctrlBingo && carton.ComprobarBingo(ctrlBingo->Model()); }
bool Ctrl_Carton::ComprobarFila(int32_t iFila) const {
    return ctrlBingo && carton.ComprobarFila(iFila, ctrlBingo->Model());
}
bool Ctrl_Carton::ComprobarColumna(int32_t iColumna) const {
    return ctrlBingo && carton.ComprobarColumna(iColumna, ctrlBingo->Model());
}
bool Ctrl_Carton::ComprobarDiagonalIzqDerDescendente() const {
    return ctrlBingo && carton.ComprobarDiagonalIzqDerDescendente(ctrlBingo->Model());
}
bool Ctrl_Carton::ComprobarDiagonalIzqDerAscendente() const {
    return ctrlBingo && carton.ComprobarDiagonalIzqDerAscendente(ctrlBingo->Model());
}
bool Ctrl_Carton::ComprobarEsquinas() const { return ctrlBingo && carton.ComprobarEsquinas(ctrlBingo->Model()); }
bool Ctrl_Carton::ComprobarPosiciones(const std::vector<PosicionCasilla>& lPosiciones) const {
    return ctrlBingo && carton.ComprobarPosiciones(lPosiciones, ctrlBingo->Model());
}
bool Ctrl_Carton::SeCumplePremio(ePremio premioAct) const {
    return ctrlBingo && carton.SeCumplePremio(premioAct, ctrlBingo->Model());
}
std::vector<ePremio> Ctrl_Carton::CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles) const {
    if (!ctrlBingo)
        return {};
    return carton.CalcularPremios(lPremiosDisponibles, ctrlBingo->Model());
}

void Ctrl_Carton::AutoJugarBola(int32_t num) {
    // ClickNumero toggles, so without the tachado test a second call for the same ball would
    // remove the mark.
    for (Ctrl_NumCarton* casilla : lNumCarton)
        if (casilla && casilla->numero == num && !casilla->tachado)
            casilla->ClickNumero();
}

void Ctrl_Carton::MarcarPremio(ePremio premio) {
    // This is also false without a table, which is what allows ctrlBingo to be dereferenced below.
    if (!SeCumplePremio(premio))
        return;
    for (const PosicionCasilla& pos : carton.ObtListaCasillasPremio(premio, ctrlBingo->Model())) {
        // Row 2, column 3 gives index 13, matching the order in which IniciarCarton fills the
        // cells.
        const int32_t i = pos.iFila * Carton::kLado + pos.iColumna;
        if (i >= 0 && i < static_cast<int32_t>(lNumCarton.size()) && lNumCarton[static_cast<size_t>(i)])
            lNumCarton[static_cast<size_t>(i)]->SetPremiado();
    }
}

bool Ctrl_Carton::CasillaErronea(const Ctrl_NumCarton& casilla) const {
    if (casilla.numero <= 0 || casilla.premiado || !ctrlBingo)
        return false;
    // Unequal in both directions: marked but not drawn, or drawn but not marked.
    return casilla.tachado != ctrlBingo->Model().bingo.BolaSalida(casilla.numero);
}

bool Ctrl_Carton::HayAlgunError() const {
    for (const Ctrl_NumCarton* casilla : lNumCarton)
        if (casilla && CasillaErronea(*casilla))
            return true;
    return false;
}

engine::Routine Ctrl_Carton::Corregir() {
    co_await engine::WaitForSeconds(0.1);
    for (size_t i = 0; i < lNumCarton.size(); ++i) {
        Ctrl_NumCarton* casilla = lNumCarton[i];
        // Each cell is tested when its turn comes, so balls drawn and taps made during the waits
        // count for the cells still ahead. One toggle cures either kind of error, and only a
        // corrected cell costs a wait.
        if (casilla && CasillaErronea(*casilla)) {
            casilla->ClickNumero();
            co_await engine::WaitForSeconds(0.1);
        }
    }
}
