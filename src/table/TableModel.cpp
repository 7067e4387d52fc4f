/*
 * Keeps the state of one game and decides how each event changes it. Setup picks the mode and
 * opens the prizes, SacarBola runs down the ball count, and claims are tested against
 * lPremiosDisponibles. An award is split into separate steps: ObtExpCartonsPremio pays the player,
 * QuitarPremio closes the prize, and BannerShown ends the first-prize extra and, for the bingo,
 * the game. None of them calls another, so the caller must run each step that applies. Result
 * copies the totals out at the end.
 */
#include "table/TableModel.h"

#include "rules/IRandom.h"
#include "shell/DatosBot.h"

#include <algorithm>
#include <cmath>

namespace {

// The order must follow InGamePopups, because PopupDeNombre casts the index found here straight to
// the enum.
constexpr const char* kNombresPopups[kNumInGamePopups] = {"Pause",       "Matrix",     "AllCorrect",
                                                          "TutoPremios", "FinPartida", "FinPartidaSolo"};

bool Contiene(const std::vector<ePremio>& lista, ePremio p) {
    return std::find(lista.begin(), lista.end(), p) != lista.end();
}

} // namespace

// ---------------------------------------------------------------- set-up

eModoMesa TableModel::ModeFor(eTipo_partida tipo, eTipo_usuario usuario, bool withBots) {
    switch (tipo) {
    case eTipo_partida::solo: return withBots ? eModoMesa::SoloConBots : eModoMesa::SinglePlayer;
    case eTipo_partida::tutorial: return eModoMesa::Tutorial;
    case eTipo_partida::multi:
        return usuario == eTipo_usuario::creador ? eModoMesa::CreadorOnline : eModoMesa::MiembroOnline;
    }
    // Reached only by a value outside the cases above, which then plays as a solo game with bots.
    return eModoMesa::SoloConBots;
}

void TableModel::Setup(eTipo_partida tipo, eTipo_usuario usuario, int32_t numCartones, bool withBots) {
    m_tipoPartida = tipo;
    m_modo = ModeFor(tipo, usuario, withBots);
    m_numCartones = std::clamp(numCartones, 0, 4);
    m_popupArray.fill(false);
    if (m_modo == eModoMesa::SinglePlayer) {
        singlePlayer = true;
        // The total and the balls left are set together, so BallsLeftFraction measures against the
        // right total.
        numBolas = bolasPartida = numBolasSinglePlayer;
    }
    // Listed in the enum's order. A prize stays open until QuitarPremio takes it out.
    lPremiosDisponibles = {ePremio::line,    ePremio::column,  ePremio::diagonal,
                           ePremio::corners, ePremio::outline, ePremio::bingo};
}

void TableModel::IniciarBots(const std::vector<std::shared_ptr<DatosBot>>& characters) {
    lBots.clear();
    for (const std::shared_ptr<DatosBot>& datos : characters) {
        auto bot = std::make_shared<Ctrl_BotGame>();
        bot->IniciarBot(datos);
        lBots.push_back(std::move(bot));
    }
}

// ---------------------------------------------------------------- timeline

bool TableModel::BotsKeepChecking() const {
    // Covers the time after the last ball of a solo game, while the bingo is still open for a bot
    // to claim. It turns false once the bingo is taken or the game is over.
    return EsSolo() && !lBots.empty() && bolasPartida <= 0 && !terminado && Disponible(ePremio::bingo);
}

// A latch: only the first call gets true, so an ending asked for from several places starts once.
bool TableModel::StartEnding() {
    if (m_ending)
        return false;
    m_ending = true;
    return true;
}

int32_t TableModel::SacarBola() {
    --bolasPartida;
    // This count belongs to a single ball, so it restarts before each draw.
    numPremiosDadosEnBola = 0;
    const int32_t num = bingo.SacarBola();
    // A negative number means nothing was drawn. Zeroing the count makes the game see its balls as
    // used up, even if some were still due.
    if (num < 0)
        bolasPartida = 0;
    return num;
}

float TableModel::BallsLeftFraction() const {
    // With 15 of 60 balls left this gives 0.25. The clamp covers a count that has gone below zero,
    // and the test avoids dividing by zero.
    return numBolas > 0 ? std::clamp(static_cast<float>(bolasPartida) / numBolas, 0.0f, 1.0f) : 0.0f;
}

// ---------------------------------------------------------------- speed

bool TableModel::ValidSpeed(float vel) { return std::isfinite(vel) && vel > 0.0f && vel <= 100.0f; }

int32_t TableModel::ObtIndexVelAct() const {
    // Exact comparison: velAct matches when it was copied from this list, as a value from
    // NextSpeed is. A speed from elsewhere may give -1.
    for (size_t i = 0; i < lVelocidadesDisponibles.size(); ++i)
        if (lVelocidadesDisponibles[i] == velAct)
            return static_cast<int32_t>(i);
    return -1;
}

bool TableModel::NextSpeed(float& out) const {
    if (lVelocidadesDisponibles.empty())
        return false;
    const int32_t idx = ObtIndexVelAct();
    // Wraps round: with four speeds, index 3 goes to (3 + 1) % 4 = 0. A current speed that isn't
    // listed also leads to the first.
    const size_t siguiente = idx < 0 ? 0 : (static_cast<size_t>(idx) + 1) % lVelocidadesDisponibles.size();
    out = lVelocidadesDisponibles[siguiente];
    return true;
}

// ---------------------------------------------------------------- popup flags

void TableModel::SetPopUpActive(InGamePopups popup, bool active) {
    const auto i = static_cast<size_t>(popup);
    // A negative enum value becomes a huge size_t in the cast, so this one test covers both ends.
    if (i < m_popupArray.size())
        m_popupArray[i] = active;
}

bool TableModel::IsPopUpActive(InGamePopups popup) const {
    const auto i = static_cast<size_t>(popup);
    return i < m_popupArray.size() && m_popupArray[i];
}

bool TableModel::AreAllPopUpInactive() const {
    return std::none_of(m_popupArray.begin(), m_popupArray.end(), [](bool b) { return b; });
}

// `out` is left untouched when the name is unknown, so callers must check the return value.
bool TableModel::PopupDeNombre(const std::string& popupName, InGamePopups& out) {
    for (int32_t i = 0; i < kNumInGamePopups; ++i)
        if (popupName == kNombresPopups[i]) {
            out = static_cast<InGamePopups>(i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- claims and awards

std::vector<ePremio> TableModel::PrizesMetBy(const std::vector<const Carton*>& cartones) const {
    std::vector<ePremio> premios;
    for (const Carton* c : cartones) {
        if (!c)
            continue;
        // Two cards that meet the same prize yield it once. The order is that of discovery;
        // OrdenarPremios sorts by enum value.
        for (ePremio p : c->CalcularPremios(lPremiosDisponibles, *this))
            if (!Contiene(premios, p))
                premios.push_back(p);
    }
    return premios;
}

std::vector<ePremio> TableModel::OrdenarPremios(const std::vector<ePremio>& lPremios2) {
    std::vector<ePremio> ordenada;
    for (ePremio p : lPremios2)
        MeterOrdenado(ordenada, p);
    return ordenada;
}

void TableModel::MeterOrdenado(std::vector<ePremio>& lOrdenada, ePremio premio) {
    // Finds the first larger prize and inserts before it: 2 put into 1, 3 gives 1, 2, 3. With none
    // larger, `it` is the end and the prize is appended. Duplicates are kept.
    auto it = std::find_if(lOrdenada.begin(), lOrdenada.end(),
                           [premio](ePremio e) { return static_cast<int32_t>(e) > static_cast<int32_t>(premio); });
    lOrdenada.insert(it, premio);
}

double TableModel::CountWrongClaim() {
    // Counted first, so the lock time already includes this wrong claim.
    ++noPremiosCastigos;
    return LockSeconds(noPremiosCastigos);
}

void TableModel::ObtExpCartonsPremio(ePremio premio) {
    const auto i = static_cast<size_t>(premio);
    // A prize past the end of the table pays no amount of its own, but it is still recorded below.
    // The one test guards both arrays, so they must have the same length.
    if (i < aPremiosCartones.size()) {
        cartonesGanados += aPremiosCartones[i];
        expGanada += aPremiosExperiencia[i];
    }
    // The extra doesn't clear the flag. Until BannerShown does, every prize awarded earns it, so
    // two prizes paid before the first banner both get it.
    if (primerPremio)
        cartonesGanados += catonesExtra1;
    lPremiosGanadosPlayer.push_back(premio);
}

bool TableModel::QuitarPremio(ePremio premio) {
    auto it = std::find(lPremiosDisponibles.begin(), lPremiosDisponibles.end(), premio);
    // False tells the caller that the prize was already gone; the list is unchanged then.
    if (it == lPremiosDisponibles.end())
        return false;
    lPremiosDisponibles.erase(it);
    return true;
}

void TableModel::BannerShown(ePremio premio) {
    primerPremio = false;
    if (premio == ePremio::bingo)
        terminado = true;
}

bool TableModel::Disponible(ePremio premio) const { return Contiene(lPremiosDisponibles, premio); }

// ---------------------------------------------------------------- bots

std::vector<ePremio> TableModel::BotClaims(Ctrl_BotGame& bot, IRandom& random) const {
    // The bot first decides whether to look at all, and a bot that doesn't look claims nothing
    // this time. The prizes returned are only candidates: nothing is recorded or closed here.
    if (!bot.DecideMirar(random))
        return {};
    return bot.CalcularPremios(lPremiosDisponibles, *this);
}

// ---------------------------------------------------------------- the end

GameResult TableModel::Result() const {
    GameResult r;
    r.cartonesGanados = cartonesGanados;
    r.expGanada = expGanada;
    r.tipoPartida = m_tipoPartida;
    r.roomCreator = EsCreadorMulti();
    r.numCartones = m_numCartones;
    r.lPremiosGanadosPlayer = lPremiosGanadosPlayer;
    r.aPremiosCartones = aPremiosCartones;
    // Standings are filled for solo games only, with the player first and then the bots in list
    // order. In other modes they stay empty.
    if (EsSolo()) {
        GameStanding jugador;
        jugador.isPlayer = true;
        jugador.prizes = lPremiosGanadosPlayer;
        r.standings.push_back(std::move(jugador));
        for (const auto& bot : lBots) {
            if (!bot)
                continue;
            GameStanding s;
            s.level = 1; // a bot without a character plays at level 1
            if (bot->datosBot) {
                s.name = bot->datosBot->sNombre;
                s.level = bot->datosBot->nivel;
                s.picture = bot->datosBot->sprite;
            }
            s.prizes = bot->lPremios;
            r.standings.push_back(std::move(s));
        }
    }
    return r;
}
