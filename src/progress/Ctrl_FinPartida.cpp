/*
 * Runs the end-of-game screen in three stages: results, standings, exit. Mostrar reads
 * `resultado`, so that must be filled first; it pays the cards at once and starts a routine that
 * counts the experience up in small steps. The claim buttons lead to the standings, directly or
 * after a rewarded ad that pays the cards a second time. Home and Replay leave the screen and call
 * FinishCountUp, which the routine also calls at its end, so the experience is completed and saved
 * once whichever comes first.
 */
#include "progress/Ctrl_FinPartida.h"

#include "engine/Animator.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Trace.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FInPosJugador.h"
#include "progress/wallet/Cartera.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/OwnName.h"
#include "ui/FotoUsuario.h"

#include <algorithm>
#include <cmath>

namespace {

void EnviarEvento(const std::string& nombre, const std::vector<Brevant::EventManager::Parameter>& params) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send(nombre, params);
}

void EnviarTap(const char* boton) {
    EnviarEvento("button_tap", {{"button_name", boton}, {"screen_name", "gameend_screen"}});
}

std::string NombreJugador() { return GetPref(PrefsKeys::nombre, PrefsKeys::kNombreSinNombre); }

// Drops the progress part of a level: 2.375 gives 2.
int32_t NivelEntero(float nivel) { return static_cast<int32_t>(nivel); }

} // namespace

Ctrl_FinPartida* Ctrl_FinPartida::Instance = nullptr;

Ctrl_FinPartida::~Ctrl_FinPartida() {
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_FinPartida::Awake() {
    Instance = this;
    // A refill popup or the free card of a replay changes the wallet shown here.
    Listen(Cartera::Cambiada(), [this](int32_t) { MostrarTotal(); });
}

void Ctrl_FinPartida::Mostrar(int32_t icartonesGanados, int32_t iExpGanada) {
    // A second call would count the game and pay its cards again, so only the first one goes
    // through.
    if (m_mostrado) {
        engine::Log().warn("Ctrl_FinPartida::Mostrar called twice; the results are already open");
        return;
    }
    m_mostrado = true;
    // 1. The table marks its FinPartida popup when it hands the result over.
    // 2.
    SetPref(PrefsKeys::num_partidas, GetPref(PrefsKeys::num_partidas) + 1);
    // 3. The cards are the player's from now on; the claim does not add them again.
    if (txtCartones)
        txtCartones->text = std::to_string(icartonesGanados);
    // Kept because RewardedEarned pays this same amount once more and the traces report it.
    numCartonesGanados = icartonesGanados;
    if (GameManager::Instance)
        GameManager::Instance->AddCartones(icartonesGanados);
    if (txtCardsBreakdown)
        txtCardsBreakdown->text = CardsBreakdown(resultado, icartonesGanados);
    // 4.
    if (goClaimNoPremio)
        goClaimNoPremio->SetActive(icartonesGanados == 0);
    if (goClaimPremio)
        goClaimPremio->SetActive(icartonesGanados > 0);
    // 5.
    ActualizarNivel();
    // 6.
    GetNode().SetActive(true);
    if (goPantalla)
        goPantalla->SetActive(true);
    if (animator)
        animator->SetTrigger("show");
    StartRoutine(EsperarSubirExp(iExpGanada));
    // 7.
    const std::vector<ePremio>& premios = resultado.lPremiosGanadosPlayer;
    // The index is the prize's enum value, so the nodes must stand in the enum's order.
    for (size_t i = 0; i < lGoPremios.size(); ++i)
        if (lGoPremios[i])
            lGoPremios[i]->SetActive(std::find(premios.begin(), premios.end(), static_cast<ePremio>(i)) !=
                                     premios.end());
    // 8. The photo stays the default until the file store can deliver one.
    if (imgUsuario)
        FotoUsuario::Cargar(Ctrl_PartidaOnline::ObtIdUsuario(), *imgUsuario);
    if (txtNombreUsuario)
        txtNombreUsuario->text = OwnDisplayName(NombreJugador());
    MostrarTotal();
    // 9.
    if (resultado.tipoPartida != eTipo_partida::tutorial) {
        // Solo games report the normal mode; other games are told apart by who created the room.
        // Tutorials send no event at all.
        const char* modo = resultado.tipoPartida == eTipo_partida::solo ? "normal_mode"
                           : resultado.roomCreator                      ? "friends_mode_created"
                                                                        : "friends_mode_joined";
        GameManager* gm = GameManager::Instance;
        EnviarEvento("end_game", {{"cards_number_end", gm ? gm->numCartones : resultado.numCartones},
                                  {"replay_number_end", gm ? gm->contReplay : 0},
                                  {"game_mode_end", modo}});
    }
}

// Splits the cards won into prizes and bonus so that the two shown numbers add up to the total.
// With 10 won and prizes worth 7 it shows 7 and 3; if the table says 12, it shows 10 and 0.
// Nothing won gives an empty text.
std::string Ctrl_FinPartida::CardsBreakdown(const GameResult& result, int32_t cardsWon) {
    if (cardsWon <= 0)
        return {};
    int32_t fromPrizes = 0;
    for (ePremio p : result.lPremiosGanadosPlayer)
        if (const auto i = static_cast<size_t>(p); i < result.aPremiosCartones.size())
            fromPrizes += result.aPremiosCartones[i];
    // What the prizes do not explain is the first-prize bonus (online rooms pay their own table).
    const int32_t bonus = std::max(cardsWon - fromPrizes, 0);
    const GameManager* gm = GameManager::Instance;
    std::string text = gm ? gm->ObtTraduccion("fin_desglose") : std::string("Prizes {0} + first-prize bonus {1}");
    // Each mark is three characters long, hence the 3 in replace. A translation that lacks a mark
    // simply goes without that number.
    for (const auto& [mark, value] : {std::pair{"{0}", std::min(fromPrizes, cardsWon)}, std::pair{"{1}", bonus}})
        if (const auto at = text.find(mark); at != std::string::npos)
            text.replace(at, 3, std::to_string(value));
    return text;
}

void Ctrl_FinPartida::MostrarTotal() {
    if (txtCartonesTotales && GameManager::Instance)
        txtCartonesTotales->text = std::to_string(GameManager::Instance->ObtNumCartones());
}

// Rebuilds the level display from the stored total, so it can be called after any change. A total
// of 300 is level 2.375: the bar fills to 0.375, the next step costs 240, and the text reads "90 /
// 240". Rounding brings back the whole number that the float fraction may just miss.
void Ctrl_FinPartida::ActualizarNivel() {
    const float x = Ctrl_Exp::Obt().ObtNivelAct();
    const int32_t L = NivelEntero(x);
    const float fraccion = x - static_cast<float>(L);
    const int32_t necesaria = Ctrl_Exp::ExpParaNivel(L + 1);
    if (imgBarraExp)
        imgBarraExp->fillAmount = fraccion;
    if (txtNivel)
        txtNivel->text = std::to_string(L);
    if (txtNivelSig)
        txtNivelSig->text = std::to_string(L + 1);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const auto hecha = static_cast<int32_t>(std::nearbyint(fraccion * static_cast<float>(necesaria)));
    if (txtExpNumeros)
        txtExpNumeros->text = std::to_string(hecha) + " / " + std::to_string(necesaria);
}

// Adds the experience in steps of up to 3, so 10 points go in as 3, 3, 3 and 1. Each step is
// stored but not saved, and m_expRemaining always holds what is still to be added, which lets
// FinishCountUp take over at any pause.
engine::Routine Ctrl_FinPartida::EsperarSubirExp(int32_t iExpGanada) {
    Ctrl_Exp& exp = Ctrl_Exp::Obt();
    m_expWon = iExpGanada;
    m_expRemaining = iExpGanada;
    // Read before the first point is added; FinishCountUp compares against it to see whether the
    // player rose a level.
    m_startLevel = NivelEntero(exp.ObtNivelAct());
    m_expInicio = exp.ObtExperiencia();
    co_await engine::WaitForSeconds(1.0);
    // Leaving the screen may finish the count while this waits; the loop then finds nothing left.
    while (m_expRemaining > 0) {
        const int32_t paso = std::min(m_expRemaining, 3);
        exp.AddExperiencia(paso, false);
        m_expRemaining -= paso;
        ActualizarNivel();
        engine::Trace::Emit("exp_step", {{"add", paso}});
        co_await engine::WaitForSeconds(0.01);
    }
    FinishCountUp();
}

// Adds whatever the count has left in one step, then saves, uploads the ranking and reports the
// result. The routine's end and both exits can reach it, and m_expContada lets only the first call
// do the work. Before Mostrar has run it does nothing.
void Ctrl_FinPartida::FinishCountUp() {
    if (!m_mostrado || m_expContada)
        return;
    Ctrl_Exp& exp = Ctrl_Exp::Obt();
    if (m_expRemaining > 0) {
        const int32_t resto = m_expRemaining;
        // Cleared so that a routine still waiting finds nothing to add when it resumes; otherwise
        // the rest would be counted twice.
        m_expRemaining = 0;
        exp.AddExperiencia(resto, false);
        ActualizarNivel();
        engine::Trace::Emit("exp_step", {{"add", resto}});
    }
    // Adding 0 leaves the total as it is but saves the steps that were only stored, so the whole
    // count costs one save.
    exp.AddExperiencia(0, true);
    Ctrl_PartidaOnline::SubirRanking(NombreJugador(), exp.ObtExperiencia());
    const int32_t nivelFin = NivelEntero(exp.ObtNivelAct());
    if (nivelFin > m_startLevel)
        EnviarEvento("profile_update", {{"profile_level", std::to_string(nivelFin)}});
    m_expContada = true;
    engine::Trace::Emit("results", {{"cards_won", numCartonesGanados},
                                    {"exp_won", m_expWon},
                                    {"exp_total", exp.ObtExperiencia()},
                                    {"level", nivelFin}});
}

void Ctrl_FinPartida::ClickClaim() {
    EnviarTap("claim_btn");
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    MostrarUltimaPantalla();
}

void Ctrl_FinPartida::ClickClaimDuplicar() {
    // Without a loaded ad the tap has no effect: no event, no click sound, and the player can
    // still claim normally.
    if (!Brevant::AdsManager::Instance().IsRewardedAdLoaded())
        return;
    EnviarTap("claim_x2_btn");
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    // The reward may arrive after this screen is gone, so the callback checks the node reference
    // before it touches `this`.
    const engine::NodeRef ref = GetNode().Ref();
    Brevant::AdsManager::Instance().ShowRewarded([ref, this] {
        if (ref.GetLive())
            RewardedEarned();
    });
}

// Mostrar has already paid the cards once, so paying the same number again makes the double: 5 won
// become 10 in the wallet. numCartonesGanados itself stays 5.
void Ctrl_FinPartida::RewardedEarned() {
    // One doubling per game, however often the ad kit reports the reward.
    if (m_duplicado)
        return;
    m_duplicado = true;
    if (GameManager::Instance)
        GameManager::Instance->AddCartones(numCartonesGanados);
    MostrarTotal();
    if (goPartRewarded)
        goPartRewarded->SetActive(true);
    engine::Trace::Emit("claim_double", {{"cards", numCartonesGanados}});
    StartRoutine(EsperarMostrarUltimaPantalla());
}

// Leaves the doubled total and the reward effect in view for two seconds before the standings
// replace them.
engine::Routine Ctrl_FinPartida::EsperarMostrarUltimaPantalla() {
    co_await engine::WaitForSeconds(2.0);
    MostrarUltimaPantalla();
}

// Gives each player a place counted from 0, in the order of the input. Equal points share a place
// and the places after them are skipped: points 1, 101, 1, 0 sort to 101, 1, 1, 0 and yield 1, 0,
// 1, 3.
std::vector<int32_t> Ctrl_FinPartida::CalcularPosiciones(const std::vector<int32_t>& puntos) {
    std::vector<int32_t> ordenados;
    for (int32_t p : puntos) {
        // Inserting before the first smaller value keeps the list in descending order; when none
        // is smaller, the value goes to the end.
        auto it = std::find_if(ordenados.begin(), ordenados.end(), [p](int32_t o) { return o < p; });
        ordenados.insert(it, p);
    }
    std::vector<int32_t> posiciones;
    posiciones.reserve(puntos.size());
    for (int32_t p : puntos)
        posiciones.push_back(
            static_cast<int32_t>(std::find(ordenados.begin(), ordenados.end(), p) - ordenados.begin()));
    return posiciones;
}

// Builds a row under the standings list and fills it. Returns null when the list, the row template
// or the row's component is missing, and the caller drops such entries.
Ctrl_FInPosJugador* Ctrl_FinPartida::CrearFila(const std::string& sNombre, int32_t nivel, const std::string& sFoto,
                                               const std::string& idUsuario, const std::vector<ePremio>& lPremios) {
    if (!vlJugadores || !pfPosJugador)
        return nullptr;
    engine::Node& fila = ConstruirFilaJugador(vlJugadores->GetNode());
    auto* ctrl = fila.GetComponent<Ctrl_FInPosJugador>();
    if (!ctrl)
        return nullptr;
    if (ctrl->txtNombre)
        ctrl->txtNombre->text = sNombre;
    if (ctrl->txtNivel)
        ctrl->txtNivel->text = std::to_string(nivel);
    if (ctrl->imgFoto) {
        // A picture named in the record wins; otherwise the photo is looked up by user id.
        if (!sFoto.empty())
            ctrl->imgFoto->texture = sFoto;
        else
            FotoUsuario::Cargar(idUsuario, *ctrl->imgFoto);
    }
    ctrl->EstablecerPremios(lPremios, resultado.aPremiosCartones.data(), resultado.aPremiosCartones.size());
    return ctrl;
}

// Rebuilds the standings from `resultado`: clears old rows, creates one per entry, ranks them by
// points, then places them. Rows, points and positions are parallel lists, so they must keep the
// same order and length throughout.
void Ctrl_FinPartida::MostrarUltimaPantalla() {
    // 1.
    if (vlJugadores)
        for (const auto& hijo : vlJugadores->GetNode().Children())
            if (!hijo->IsPendingDestroy()) {
                hijo->SetActive(false);
                hijo->Destroy();
            }
    lPosJugadores.clear();
    // 2.
    // The record lists the player and the bots of a solo game, or the room's members.
    for (const GameStanding& s : resultado.standings) {
        // The player's own entry takes name and level from this device rather than from the
        // record. An entry that only matches by user id keeps its recorded level but still shows
        // the player's own display name.
        if (s.isPlayer)
            lPosJugadores.push_back(CrearFila(OwnDisplayName(NombreJugador()),
                                              NivelEntero(Ctrl_Exp::Obt().ObtNivelAct()), "",
                                              Ctrl_PartidaOnline::ObtIdUsuario(), s.prizes));
        else if (!s.userId.empty() && s.userId == Ctrl_PartidaOnline::ObtIdUsuario())
            lPosJugadores.push_back(CrearFila(OwnDisplayName(s.name), s.level, s.picture, s.userId, s.prizes));
        else
            lPosJugadores.push_back(CrearFila(s.name, s.level, s.picture, s.userId, s.prizes));
    }
    lPosJugadores.erase(std::remove(lPosJugadores.begin(), lPosJugadores.end(), nullptr), lPosJugadores.end());
    // 3. and 4.
    std::vector<int32_t> puntos;
    // Null rows were removed above, so each pointer can be used and index i means the same row in
    // both lists.
    for (Ctrl_FInPosJugador* f : lPosJugadores)
        puntos.push_back(f->puntos);
    const std::vector<int32_t> posiciones = CalcularPosiciones(puntos);
    // Rows being destroyed stay children until the end of the frame: count past them.
    int32_t saltar = 0;
    if (vlJugadores)
        for (const auto& hijo : vlJugadores->GetNode().Children())
            if (hijo->IsPendingDestroy())
                ++saltar;
    nlohmann::json filas = nlohmann::json::array();
    for (size_t i = 0; i < lPosJugadores.size(); ++i) {
        // Old rows still occupy the first child slots: with 2 of them pending, first place goes to
        // index 2.
        lPosJugadores[i]->GetNode().SetSiblingIndex(saltar + posiciones[i]);
        lPosJugadores[i]->EstablecerPosicion(posiciones[i]);
        filas.push_back({{"pos", posiciones[i] + 1}, {"points", puntos[i]}});
    }
    // 5.
    if (vlJugadores)
        vlJugadores->fitContent = lPosJugadores.size() > 6;
    // 6.
    if (animator)
        animator->SetTrigger("claim");
    m_clasificacion = true;
    engine::Trace::Emit("standings", {{"rows", filas}});
}

// Leaves for the menu once; m_saliendo blocks a second tap or back key. The count is finished
// before the scene changes, so experience the animation has not added yet is stored and saved.
void Ctrl_FinPartida::ClickHome() {
    if (m_saliendo)
        return;
    m_saliendo = true;
    EnviarTap("home_btn");
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    FinishCountUp();
    if (resultado.tipoPartida == eTipo_partida::multi)
        Ctrl_PartidaOnline::SalirPartida();
    GameManager* gm = GameManager::Instance;
    if (gm) {
        // Home and a room replay both load "Menu"; this flag is what tells them apart, and
        // ClickReplay sets it to true.
        gm->replayMulti = false;
        gm->CambiarEscena("Menu");
    }
    Brevant::AdsManager::Instance().ShowInterstitialAd();
    // Going home ends the run of replays, so the next one counts from zero. The end-of-game event
    // reports this number.
    if (gm)
        gm->contReplay = 0;
    engine::Trace::Emit("results_exit", {{"to", "Menu"}});
}

// Replays according to the kind of game: a room game leaves the room and goes through the menu, a
// solo game loads its table directly. A tutorial changes no scene here and does not set
// m_saliendo; it only reports the tap and counts the replay.
void Ctrl_FinPartida::ClickReplay() {
    const bool tutorial = resultado.tipoPartida == eTipo_partida::tutorial;
    const bool multi = resultado.tipoPartida == eTipo_partida::multi;
    if (m_saliendo && !tutorial)
        return;
    EnviarTap("replay_btn");
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    GameManager* gm = GameManager::Instance;
    const bool solo = resultado.tipoPartida == eTipo_partida::solo;
    // Checked before the count is finished or m_saliendo is set, so after a refill the player can
    // press Replay again. Only solo games make this check.
    if (solo && !Cartera::ComprobarTenerCartones(outOfCardsPopup, moreCardsPopup)) {
        // An empty wallet with an ad to offer: the refill popup opens here and the player stays
        // on the results, as Play in the menu does. Nothing was replayed, so nothing is counted.
        engine::Trace::Emit("replay_refill", {{"cards", gm ? gm->ObtNumCartones() : 0}});
        return;
    }
    // A tutorial skips this, so its count-up goes on by itself.
    if (multi || solo)
        FinishCountUp();
    if (multi) {
        m_saliendo = true;
        Ctrl_PartidaOnline::SalirPartida();
        if (gm) {
            gm->replayMulti = true;
            gm->CambiarEscena("Menu");
        }
        Brevant::AdsManager::Instance().ShowInterstitialAd();
    } else if (resultado.tipoPartida == eTipo_partida::solo) {
        m_saliendo = true;
        Brevant::AdsManager::Instance().ShowInterstitialAd();
        if (gm)
            gm->CambiarEscena("SalaBots");
    }
    if (gm)
        ++gm->contReplay;
    engine::Trace::Emit("results_exit", {{"to", tutorial ? "" : (multi ? "Menu" : "SalaBots")}});
}

// Either popup may be absent; an absent one counts as closed.
bool Ctrl_FinPartida::RefillPopupOpen() const {
    return (outOfCardsPopup && outOfCardsPopup->Abierto()) || (moreCardsPopup && moreCardsPopup->Abierto());
}

// The back key acts as Home only while the results are open and no exit is under way.
void Ctrl_FinPartida::Update() {
    // An open refill popup takes the back key itself (it updates after this screen).
    if (m_mostrado && !m_saliendo && engine::Input::BackPressed() && !RefillPopupOpen())
        ClickHome();
}
