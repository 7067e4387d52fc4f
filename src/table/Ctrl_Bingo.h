#pragma once
// The engine component of the game table ("Juego2"): it runs the waits of the game held by its
// `model` as routines (the draw loop, banners, bots' checks, the end), drives the `views` the
// scene builder filled, and reports the end of the game through `finished`.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "rules/ePremio.h"
#include "table/GameResult.h"
#include "table/TableHost.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Ctrl_Bingo : public engine::Component, public TableHost {
public:
    /// The table of the loaded "Juego2" scene, or nullptr.
    static Ctrl_Bingo* Instance;

    Ctrl_Bingo();
    ~Ctrl_Bingo() override;

    /// The game itself: drum, prizes, claims, bots, timeline (no engine).
    TableModel model;
    /// The views this table drives; the scene builder fills them.
    TableViews views;
    /// Online: the room's members and, at the same index, the prizes each won.
    std::vector<Usuario> lUsuariosMultiplayer;
    std::vector<std::vector<ePremio>> lListasPremios;
    /// Raised once, when the end wait is over and the results are due.
    engine::Signal<const GameResult&> finished;

    // ---- TableHost ----
    TableModel& Model() override { return model; }
    const TableModel& Model() const override { return model; }
    TableViews& Views() override { return views; }
    void StartCorrection() override;

    // ---- Engine ----
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // ---- Set-up and the draw loop ----
    void IniciarCartones();
    void IniciarDrumYBucle();
    engine::Routine MostrarCartones();
    engine::Routine BucleBolas();
    void SacarBola();
    /// Called by SacarBola after each ball: the online creator publishes the drawn list.
    void ComprobarSiCreadorMulti();

    // ---- Speed, pause, popups ----
    void ClickVelocidad();
    void SetVelocidad(float vel) override;
    void SetPausa(bool pausa) override;
    void SetPopUpActive(const std::string& popupName);
    void SetPopUpInactive(const std::string& popupName);
    void MostrarPopUpPremios(bool mostrar) override;
    void MostrarBotonesChat(bool mostrar);
    void ActualizarIndicadorPremios();

    // ---- Drawn-number displays and call-outs ----
    Ctrl_NumeroSalido* ObtNumeroSalido();
    void ActualizarUltimosNumeros();
    void PrepararAudios();
    engine::Routine EsperarAudiosNumSeparados(int32_t num);
    /// Shows the ball as the newest on every display (also used for an online guest's numbers).
    void MostrarBola(int32_t num);

    // ---- Cards ----
    void AutoJugarBola(int32_t num);
    engine::Routine CorregirBingos();

    // ---- Claims and awards ----
    void ClickBingo();
    /// The prizes still available that the player's cards meet, without repeats.
    std::vector<ePremio> ObtPremiosCartonesJugador() const;
    void MarcarPremio(ePremio premio);
    void QuitarPremio(ePremio premio, const std::string& idUsuario);
    void QuitarPremio(ePremio premio, const std::shared_ptr<Ctrl_BotGame>& bot);
    engine::Routine EsperarMostrarPremioGanadoMulti(PremioCantado premio_cantado, ePremio premioAct);
    void ApuntarPremioMulti(const PremioCantado& premio_cantado, ePremio premioAct);
    void MostrarPremioGanadoMulti(const PremioCantado& premio_cantado, ePremio premioAct);
    engine::Routine BloqueoBingo();
    engine::Routine ComprobarPremioTutorial();
    void ClickTutoPressBingo();
    /// The player's claim record (user id and stored name).
    PremioCantado ObtPremioCantadoJugador() const;
    /// Online claim of one prize through the room; the rewards follow its acceptance.
    void CantarPremio(ePremio premio);

    // ---- Bots ----
    void IniciarBots();
    /// The bots' check 2 or 3 s after a ball; after the last ball it repeats until the full
    /// card is won.
    engine::Routine EsperarComprobarBots();
    void ComprobarPremiosBots();
    void ComprobarPremiosBot(const std::shared_ptr<Ctrl_BotGame>& bot);
    engine::Routine EsperarBotGanaPremio(std::shared_ptr<Ctrl_BotGame> bot, ePremio premio, int32_t k);
    void BotGanaPremio(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio);

    // ---- Ends of a game ----
    void FinalDePartida();
    engine::Routine EsperarYTerminar();
    void AnswerSinglePlayer(bool answer) override;
    void PlayExtraBalls();
    void ClickBack() override;

    /// Online guest: the room's drawn list (newest first) replaced the drum's; shows the newest.
    void ActualizarBolasOnline();

    /// The record of the finished game, with the online members' standings.
    GameResult ObtResultado() const;

    // ---- Online: room sync and claims (MesaOnline.cpp) ----
    /// Seconds without a new ball after which a guest's table takes the host as gone.
    static constexpr double kSegundosSinBolaHostLeft = 45.0;
    /// Seconds the host-left notice shows before the table leaves.
    static constexpr double kSegundosAvisoHostLeft = 2.0;
    /// Room members from which the card rewards are raised.
    static constexpr int32_t kJugadoresPremiosAltos = 8;
    /// Starts the room and member listeners of an online table (start-up step 10).
    void IniciarOnline();
    /// Stops both listeners: no callback reaches a closed table.
    void PararOnline();
    void ListenUsuarios(const std::string& sIdPartidaAct);
    void AddUsuario(const Usuario& usuario);
    void ActualizarUsuario(const Usuario& usuario);
    void PublicarChats(const Usuario& usuario, int32_t chatsPublicados);
    void ActualizarCartonesPremios(int32_t numJugadores);
    void ActualizarSala(const cloud::Map& dSala);
    void ComprobarAlgunPremioNuevo(const cloud::Map& dSala);
    /// The room is gone or silent: the notice, then the ordinary exit 2 seconds later.
    void MostrarHostLeft(const char* motivo);
    /// A member's chats from the given position on, for the table's chat panel.
    engine::Signal<const Usuario&, int32_t> chatsNuevos;

private:
    void ActualizarContador(float segundosGauge);
    void MostrarVelocidad();
    /// The ball interval of the draw loop (game time).
    engine::Routine EsperarIntervalo();

    engine::RoutineHandle m_bucle;
    /// Guest: watches for a creator that stopped drawing.
    engine::Routine VigilarHostLeft();
    engine::Routine EsperarSalirHostLeft();
    Escucha m_salaListener;
    Escucha m_usuariosListener;
    bool m_hostLeft = false;
    double m_ultimaBolaOnline = 0.0;
};
