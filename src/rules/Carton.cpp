/*
 * Fills a 5×5 card with random numbers and decides which prizes it meets from the balls drawn at a
 * table. Every prize test comes down to CasillaCompleta, which asks the table's drum about one
 * cell; fixed cell lists, or lists built for a row or column, go through Completas, while the full
 * card and the custom shape loop over the grid themselves. SeCumplePremio maps a prize to its
 * test, and ObtListaCasillasPremio repeats those tests to collect the cells to highlight. Nothing
 * is cached, so results follow the drum's current state.
 */
#include "rules/Carton.h"

#include "rules/IRandom.h"
#include "rules/MesaBingo.h"

#include <cassert>
#include <span>

namespace {

constexpr int32_t kCentro = 2;

constexpr std::array<PosicionCasilla, 5> kDiagonalDescendente = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}};
constexpr std::array<PosicionCasilla, 5> kDiagonalAscendente = {{{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}}};
// Holds the same cells as kEsquinasResaltadas in another order. Here the order only decides which
// corner is tested first; there it is the order of the returned highlight list.
constexpr std::array<PosicionCasilla, 4> kEsquinasPrueba = {{{0, 0}, {4, 0}, {0, 4}, {4, 4}}};
constexpr std::array<PosicionCasilla, 4> kEsquinasResaltadas = {{{0, 0}, {0, 4}, {4, 0}, {4, 4}}};
// Left column down, bottom row right, right column up, top row left: each border cell once.
constexpr std::array<PosicionCasilla, 16> kContorno = {{
    {0, 0},
    {1, 0},
    {2, 0},
    {3, 0},
    {4, 0},
    {4, 1},
    {4, 2},
    {4, 3},
    {4, 4},
    {3, 4},
    {2, 4},
    {1, 4},
    {0, 4},
    {0, 3},
    {0, 2},
    {0, 1},
}};

bool EnCarton(int32_t iFila, int32_t iColumna) {
    return iFila >= 0 && iFila < Carton::kLado && iColumna >= 0 && iColumna < Carton::kLado;
}

} // namespace

void Carton::IniciarAmericanoAleatorio() { IniciarAmericanoAleatorio(IRandom::Shared()); }

void Carton::IniciarAmericanoAleatorio(IRandom& random) {
    mNumeros = {};
    for (int32_t iColumna = 0; iColumna < kLado; ++iColumna)
        ColumanaAmericanaAleatoria(iColumna, random);
}

void Carton::ColumanaAmericanaAleatoria(int32_t iColumna) { ColumanaAmericanaAleatoria(iColumna, IRandom::Shared()); }

// Rewrites one column and leaves the others alone. An index off the card trips the assertion in
// debug builds and changes nothing where assertions are disabled.
void Carton::ColumanaAmericanaAleatoria(int32_t iColumna, IRandom& random) {
    assert(iColumna >= 0 && iColumna < kLado && "a card has columns 0 to 4");
    if (iColumna < 0 || iColumna >= kLado)
        return;
    std::vector<int32_t> lCandidatos;
    lCandidatos.reserve(kNumerosPorColumna);
    // Column 3, for example, gets the candidates 46 to 60.
    for (int32_t i = 1; i <= kNumerosPorColumna; ++i)
        lCandidatos.push_back(kNumerosPorColumna * iColumna + i);

    // Each pick leaves the candidate list, so the five numbers are distinct: in column 0, picking
    // index 0 twice gives 1 and then 2. The list shrinks from 15 to 11 before the last pick, hence
    // the range is taken from its current size.
    std::array<int32_t, kLado> lElegidos{};
    for (auto& elegido : lElegidos) {
        const int32_t k = random.Range(0, static_cast<int32_t>(lCandidatos.size()));
        assert(k >= 0 && k < static_cast<int32_t>(lCandidatos.size()) &&
               "generator returned an index outside the range");
        elegido = lCandidatos[static_cast<size_t>(k)];
        lCandidatos.erase(lCandidatos.begin() + k);
    }
    // The middle column also draws five numbers and then drops the third for the free centre, so
    // every column takes the same number of values from the generator.
    for (int32_t iFila = 0; iFila < kLado; ++iFila)
        mNumeros[static_cast<size_t>(iFila)][static_cast<size_t>(iColumna)] =
            (iFila == kCentro && iColumna == kCentro) ? 0 : lElegidos[static_cast<size_t>(iFila)];
}

// The free centre is 0 even on a finished card, so one positive number anywhere is the sign that
// the card was made.
bool Carton::EstaGenerado() const {
    for (const auto& fila : mNumeros)
        for (int32_t numero : fila)
            if (numero > 0)
                return true;
    return false;
}

bool Carton::CasillaCompleta(int32_t iFila, int32_t iColumna, const MesaBingo& ctrlBingo) const {
    if (!EnCarton(iFila, iColumna))
        return false;
    const int32_t numero = mNumeros[static_cast<size_t>(iFila)][static_cast<size_t>(iColumna)];
    // Zero counts as complete, which makes the centre free but would also complete every cell of a
    // blank card. Callers therefore check EstaGenerado before trusting a set of cells.
    return numero <= 0 || ctrlBingo.bingo.BolaSalida(numero);
}

namespace {

// Stops at the first incomplete cell. On a card that has been made, an empty list is met, and this
// carries over to ComprobarPosiciones.
bool Completas(const Carton& carton, std::span<const PosicionCasilla> lCasillas, const MesaBingo& ctrlBingo) {
    if (!carton.EstaGenerado())
        return false;
    for (const auto& casilla : lCasillas)
        if (!carton.CasillaCompleta(casilla.iFila, casilla.iColumna, ctrlBingo))
            return false;
    return true;
}

std::array<PosicionCasilla, Carton::kLado> CasillasFila(int32_t iFila) {
    std::array<PosicionCasilla, Carton::kLado> lCasillas{};
    for (int32_t c = 0; c < Carton::kLado; ++c)
        lCasillas[static_cast<size_t>(c)] = {iFila, c};
    return lCasillas;
}

std::array<PosicionCasilla, Carton::kLado> CasillasColumna(int32_t iColumna) {
    std::array<PosicionCasilla, Carton::kLado> lCasillas{};
    for (int32_t f = 0; f < Carton::kLado; ++f)
        lCasillas[static_cast<size_t>(f)] = {f, iColumna};
    return lCasillas;
}

} // namespace

// Row 2 crosses the free centre, so four drawn balls complete it while the other rows need five.
bool Carton::ComprobarFila(int32_t iFila, const MesaBingo& ctrlBingo) const {
    return EnCarton(iFila, 0) && Completas(*this, CasillasFila(iFila), ctrlBingo);
}

bool Carton::ComprobarColumna(int32_t iColumna, const MesaBingo& ctrlBingo) const {
    return EnCarton(0, iColumna) && Completas(*this, CasillasColumna(iColumna), ctrlBingo);
}

bool Carton::ComprobarDiagonalIzqDerDescendente(const MesaBingo& ctrlBingo) const {
    return Completas(*this, kDiagonalDescendente, ctrlBingo);
}

bool Carton::ComprobarDiagonalIzqDerAscendente(const MesaBingo& ctrlBingo) const {
    return Completas(*this, kDiagonalAscendente, ctrlBingo);
}

bool Carton::ComprobarEsquinas(const MesaBingo& ctrlBingo) const {
    return Completas(*this, kEsquinasPrueba, ctrlBingo);
}

bool Carton::ComprobarContorno(const MesaBingo& ctrlBingo) const { return Completas(*this, kContorno, ctrlBingo); }

bool Carton::ComprobarPosiciones(const std::vector<PosicionCasilla>& lPosiciones, const MesaBingo& ctrlBingo) const {
    return Completas(*this, lPosiciones, ctrlBingo);
}

// A made card needs 24 drawn numbers here, as the centre is complete by itself.
bool Carton::ComprobarBingo(const MesaBingo& ctrlBingo) const {
    if (!EstaGenerado())
        return false;
    for (int32_t f = 0; f < kLado; ++f)
        for (int32_t c = 0; c < kLado; ++c)
            if (!CasillaCompleta(f, c, ctrlBingo))
                return false;
    return true;
}

bool Carton::ComprobarForma(const MesaBingo& ctrlBingo) const {
    const BingoForma& forma = ctrlBingo.bingo_custom_forma;
    // EsValida must come before the loops: it guarantees the five rows of five flags that are
    // indexed without further checks.
    if (!EstaGenerado() || !forma.EsValida())
        return false;
    // Only an incomplete cell that belongs to the shape refuses the prize; incomplete cells
    // outside it are ignored.
    for (int32_t f = 0; f < kLado; ++f)
        for (int32_t c = 0; c < kLado; ++c)
            if (!CasillaCompleta(f, c, ctrlBingo) &&
                forma.lLineas[static_cast<size_t>(f)].lCasilla[static_cast<size_t>(c)])
                return false;
    return true;
}

bool Carton::SeCumplePremio(ePremio premioAct, const MesaBingo& ctrlBingo) const {
    switch (premioAct) {
    case ePremio::line:
        for (int32_t f = 0; f < kLado; ++f)
            if (ComprobarFila(f, ctrlBingo))
                return true;
        return false;
    case ePremio::column:
        for (int32_t c = 0; c < kLado; ++c)
            if (ComprobarColumna(c, ctrlBingo))
                return true;
        return false;
    case ePremio::diagonal:
        return ComprobarDiagonalIzqDerAscendente(ctrlBingo) || ComprobarDiagonalIzqDerDescendente(ctrlBingo);
    case ePremio::corners: return ComprobarEsquinas(ctrlBingo);
    case ePremio::outline: return ComprobarContorno(ctrlBingo);
    case ePremio::bingo: return ComprobarBingo(ctrlBingo);
    case ePremio::custom_bingo: return ComprobarForma(ctrlBingo);
    }
    // Reached only by a value that matches no case, since every case returns.
    return false;
}

std::vector<ePremio> Carton::CalcularPremios(const std::vector<ePremio>& lPremiosDisponibles,
                                             const MesaBingo& ctrlBingo) const {
    std::vector<ePremio> lPremios;
    for (ePremio premio : lPremiosDisponibles)
        if (SeCumplePremio(premio, ctrlBingo))
            lPremios.push_back(premio);
    return lPremios;
}

std::vector<PosicionCasilla> Carton::ObtListaCasillasPremio(ePremio premioAct) const {
    const MesaBingo* mesa = MesaBingo::ObtMesaActual();
    if (!mesa)
        return {};
    return ObtListaCasillasPremio(premioAct, *mesa);
}

std::vector<PosicionCasilla> Carton::ObtListaCasillasPremio(ePremio premioAct, const MesaBingo& ctrlBingo) const {
    std::vector<PosicionCasilla> lCasillas;
    // The cells are copied at once, so the span may view a temporary array from CasillasFila or
    // CasillasColumna, which lives until the call ends.
    const auto anadir = [&lCasillas](std::span<const PosicionCasilla> lNuevas) {
        lCasillas.insert(lCasillas.end(), lNuevas.begin(), lNuevas.end());
    };
    switch (premioAct) {
    // Every complete row is added, so rows 0 and 3 together give ten cells, row 0 first.
    case ePremio::line:
        for (int32_t f = 0; f < kLado; ++f)
            if (ComprobarFila(f, ctrlBingo))
                anadir(CasillasFila(f));
        break;
    case ePremio::column:
        for (int32_t c = 0; c < kLado; ++c)
            if (ComprobarColumna(c, ctrlBingo))
                anadir(CasillasColumna(c));
        break;
    // At most one diagonal is returned: when both are complete, the ascending one wins and the
    // list holds five cells.
    case ePremio::diagonal:
        if (ComprobarDiagonalIzqDerAscendente(ctrlBingo))
            anadir(kDiagonalAscendente);
        else if (ComprobarDiagonalIzqDerDescendente(ctrlBingo))
            anadir(kDiagonalDescendente);
        break;
    case ePremio::corners:
        if (ComprobarEsquinas(ctrlBingo))
            anadir(kEsquinasResaltadas);
        break;
    case ePremio::outline:
        if (ComprobarContorno(ctrlBingo))
            anadir(kContorno);
        break;
    // Lists all 25 cells column by column, top to bottom, with the free centre included.
    case ePremio::bingo:
        if (ComprobarBingo(ctrlBingo))
            for (int32_t c = 0; c < kLado; ++c)
                anadir(CasillasColumna(c));
        break;
    case ePremio::custom_bingo: break; // a free shape is not highlighted
    }
    return lCasillas;
}
