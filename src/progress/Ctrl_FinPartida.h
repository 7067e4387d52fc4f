#pragma once
// The end-of-game results: credits the cards won, counts the experience up into the level bar,
// offers the claim (and its doubling by a rewarded ad), shows the standings, home and replay.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "rules/ePremio.h"
#include "table/GameResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
class Animator;
class Image;
class Label;
class Node;
class ScrollList;
} // namespace engine

class Ctrl_Bingo;
class Ctrl_FInPosJugador;
class Ctrl_MasCartones;
class Ctrl_SinCartones;

class Ctrl_FinPartida : public engine::Component {
public:
    /// The results screen of the table now on screen, if any.
    static Ctrl_FinPartida* Instance;

    ~Ctrl_FinPartida() override;
    void Awake() override;

    engine::Label* txtExpNumeros = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Label* txtNivelSig = nullptr;
    engine::Image* imgBarraExp = nullptr;
    engine::Label* txtCartones = nullptr;
    engine::Label* txtCartonesTotales = nullptr;
    /// Under the cards won: what they add up from ("Prizes 2 + first-prize bonus 6").
    engine::Label* txtCardsBreakdown = nullptr;
    /// The breakdown's text for the cards won and the result's prizes (empty when none won).
    static std::string CardsBreakdown(const GameResult& result, int32_t cardsWon);
    engine::ScrollList* vlJugadores = nullptr;
    engine::Node* pfPosJugador = nullptr; // row template (inactive)
    std::vector<Ctrl_FInPosJugador*> lPosJugadores;
    std::vector<engine::Node*> lGoPremios; // one icon per ePremio line..bingo
    engine::Image* imgUsuario = nullptr;
    engine::Label* txtNombreUsuario = nullptr;
    int32_t numCartonesGanados = 0;
    engine::Node* goClaimPremio = nullptr;
    engine::Node* goClaimNoPremio = nullptr;
    engine::Node* goPartRewarded = nullptr;
    /// The node shown and hidden (this component's node stays active so routines can run).
    engine::Node* goPantalla = nullptr;
    engine::Animator* animator = nullptr; // trigger "claim"
    /// The record of the game shown, handed over by the table when the game ended.
    GameResult resultado;
    /// The refill popups a replay with an empty wallet opens, as the menu's Play does.
    Ctrl_SinCartones* outOfCardsPopup = nullptr;
    Ctrl_MasCartones* moreCardsPopup = nullptr;

    /// Opens the screen with the cards and the experience won; once per game.
    void Mostrar(int32_t icartonesGanados, int32_t iExpGanada);
    void ClickClaim();
    void ClickClaimDuplicar();
    void ClickHome();
    void ClickReplay();
    void RewardedEarned();
    void MostrarUltimaPantalla();
    engine::Routine EsperarSubirExp(int32_t iExpGanada);
    /// Adds what the count-up has not counted yet, saves and uploads; once. Leaving the
    /// screen runs it so nothing of the game's experience is lost with the scene.
    void FinishCountUp();
    void ActualizarNivel();

    bool Mostrado() const { return m_mostrado; }
    /// True once the experience count-up has saved and uploaded.
    bool ExpContada() const { return m_expContada; }
    bool ClasificacionMostrada() const { return m_clasificacion; }

    void Update() override;

    /// Positions of a list of points: each row's index in the list sorted high to low, ties
    /// sharing the first index of their value.
    static std::vector<int32_t> CalcularPosiciones(const std::vector<int32_t>& puntos);

private:
    Ctrl_FInPosJugador* CrearFila(const std::string& sNombre, int32_t nivel, const std::string& sFoto,
                                  const std::string& idUsuario, const std::vector<ePremio>& lPremios);
    engine::Routine EsperarMostrarUltimaPantalla();
    void MostrarTotal();
    bool RefillPopupOpen() const;

    engine::Connection m_finPartida; // the table's end of game opens this screen
    friend Ctrl_FinPartida& ConstruirFinPartida(engine::Node& parent, Ctrl_Bingo& mesa);

    bool m_mostrado = false;
    bool m_expContada = false;
    bool m_clasificacion = false;
    bool m_saliendo = false;
    bool m_duplicado = false;
    int32_t m_expInicio = 0;
    // The count-up's state, shared with FinishCountUp.
    int32_t m_expWon = 0;
    int32_t m_expRemaining = 0;
    int32_t m_startLevel = 0;
};

/// Builds the results screen (hidden) under `parent`, filling every reference above; it opens
/// when `mesa` reports the end of its game.
Ctrl_FinPartida& ConstruirFinPartida(engine::Node& parent, Ctrl_Bingo& mesa);
/// Builds one standings row (with its Ctrl_FInPosJugador) as the last child of `parent`.
engine::Node& ConstruirFilaJugador(engine::Node& parent);
