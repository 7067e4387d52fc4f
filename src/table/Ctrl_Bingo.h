#pragma once
// The controller of the game table ("Juego2"): one game from set-up to the results. It holds
// the drum, the prize list, the player's winnings, the draw loop, the claims and the awards.
// The scene builder creates it, fills the view references below and the engine starts it.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "engine/Types.h"
#include "rules/MesaBingo.h"
#include "rules/ePremio.h"
#include "shell/eTipos.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Animator;
class AudioClip;
class Button;
class CanvasGroup;
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_BotGame;
class Ctrl_BolasPooling;
class Ctrl_Carton;
class Ctrl_Chat;
class Ctrl_MatrizNumeros;
class Ctrl_NumeroSalido;
class Ctrl_PremioDisponible;
class Ctrl_PremioGanado;
class FinPartidaSolo;
struct Usuario;

/// The table's popup flags, one per popup that can be open.
enum class InGamePopups : int32_t {
    Pause = 0,
    Matrix = 1,
    AllCorrect = 2,
    TutoPremios = 3,
    FinPartida = 4,
    FinPartidaSolo = 5,
};
inline constexpr int32_t kNumInGamePopups = 6;

/// A prize claim: {"usuarioId": winner's user id, "usuarioNombre": winner's display name}.
/// The banner and the online room use the same record.
using PremioCantado = std::map<std::string, std::string>;

/// The five ways the table runs, from the kind of game and the player's role.
enum class eModoMesa { SoloConBots, SinglePlayer, Tutorial, CreadorOnline, MiembroOnline };

/// What a finished game hands to the screens above the table.
struct GameResult {
    int32_t cartonesGanados = 0;
    int32_t expGanada = 0;
};

class Ctrl_Bingo : public engine::Component, public MesaBingo {
public:
    /// The table of the loaded "Juego2" scene, or nullptr.
    static Ctrl_Bingo* Instance;

    Ctrl_Bingo();
    ~Ctrl_Bingo() override;

    // ---- Fixed constants of a game ----
    static constexpr int32_t kNumBolas = 75;
    int32_t numBolasSinglePlayer = 50;
    int32_t extraballs = 10;
    float fTiempoEntreBolas = 7.0f;
    float fTiempoPremio = 3.5f;
    int32_t catonesExtra1 = 3;

    // ---- Game state ----
    int32_t numBolas = kNumBolas;
    int32_t bolasPartida = kNumBolas;
    int32_t extraballsPlayed = 0; // 0 none taken, 1 accepted (waiting for the reward), -1 granted
    bool singlePlayer = false;
    bool terminado = false;
    int32_t numPremiosDadosEnBola = 0;
    float velAct = 1.0f;
    std::vector<ePremio> lPremiosDisponibles;
    std::vector<ePremio> lPremiosGanadosPlayer;
    int32_t cartonesGanados = 0;
    int32_t expGanada = 0;
    bool primerPremio = true;
    int32_t noPremiosCastigos = 0;
    std::vector<std::shared_ptr<Ctrl_BotGame>> lBots;
    std::array<bool, kNumInGamePopups> m_popupArray{};
    /// Guest of an online room: the newest number already shown; -1 at start.
    int32_t ultimoNumOnline = -1;
    /// Online: the room's members and, at the same index, the prizes each won.
    std::vector<Usuario> lUsuariosMultiplayer;
    std::vector<std::vector<ePremio>> lListasPremios;

    // ---- Content (read from assets/content by the constructor; a builder or test may override) ----
    std::vector<float> lVelocidadesDisponibles;
    bool autoPlay = false;
    std::array<int32_t, 6> aPremiosCartones{};    // indexed by ePremio line..bingo
    std::array<int32_t, 6> aPremiosExperiencia{}; // indexed by ePremio line..bingo

    // ---- View references (set by the scene builder; any may be null) ----
    std::vector<Ctrl_Carton*> lCartones;
    std::vector<engine::Node*> lGoPosCartones;
    engine::Label* numBolasText = nullptr;
    engine::Image* numBolasSliced = nullptr;
    engine::Node* pfNumUltimo = nullptr;             // place of the newest ball
    std::vector<engine::Node*> lNumAnterioresPos;    // four places of the previous balls, nearest first
    std::vector<Ctrl_NumeroSalido*> lNumerosSalidos; // displays on the table, newest first
    std::vector<std::string> lSpritesBolas;          // five ball pictures, one per column
    engine::Node* botVerNumeros = nullptr;
    Ctrl_MatrizNumeros* matrizNumerosSalidos = nullptr;
    Ctrl_BolasPooling* bolasPooling = nullptr;
    std::vector<std::shared_ptr<engine::AudioClip>> lAudios, lAudios_ES, lAudios_FR, lAudios_PT, lAudios_IT;
    std::vector<std::shared_ptr<engine::AudioClip>>* lAudiosAct = nullptr; // chosen by PrepararAudios
    std::vector<Ctrl_PremioDisponible*> lIndicadoresPremios;
    Ctrl_PremioGanado* premioGanado = nullptr;
    /// Raised once, when the end wait is over and the results are due.
    engine::Signal<const GameResult&> finished;
    engine::Node* goVelocidad = nullptr;
    engine::Label* txtVelocidadAct = nullptr;
    engine::Node* puPausa = nullptr;
    engine::Node* goTutoPremios = nullptr;
    engine::Node* goTimerInicio = nullptr;
    engine::Node* goAllCorrect = nullptr;
    engine::Node* hoHostLeft = nullptr;
    Ctrl_Chat* chat = nullptr;
    engine::Node* goBotonesChat = nullptr;
    // The bingo button and the wrong-claim notice.
    engine::Button* btnBingo = nullptr;
    engine::Animator* animBingo = nullptr;      // triggers "click", "wrong"
    engine::Image* imgBingo = nullptr;          // tinted by the lock
    engine::CanvasGroup* cgBingo = nullptr;     // alpha 0.4 while locked
    engine::Node* goTxtBingo = nullptr;
    engine::Label* txtBingoCuentaAtras = nullptr;
    engine::Color colorBingoActivado = engine::Color::White();
    engine::Color colorBingoDesactivado{0.55f, 0.55f, 0.6f, 1.0f};
    engine::Node* goNoPremio = nullptr;         // its Animator takes the trigger "out"
    engine::Node* goPressBingo = nullptr;       // the one-time claim hint
    // The single-player end panel.
    engine::CanvasGroup* finPartidaSinglePlayer = nullptr;
    engine::Node* finPartidaSinglePlayerTransform = nullptr;
    engine::Node* playExtraBallButton = nullptr;
    FinPartidaSolo* finPartidaSolo = nullptr;
    // Sounds of the table.
    std::shared_ptr<engine::AudioClip> audio_bola, audio_ClickNumero, audio_premio, audio_bingo;

    // ---- Engine ----
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // ---- Set-up and the draw loop ----
    eModoMesa ObtModo() const { return m_modo; }
    eTipo_partida ObtTipoPartida() const { return m_tipoPartida; }
    /// Cards of this game (from GameManager at set-up; 0..4).
    int32_t ObtNumCartonesPartida() const { return m_numCartones; }
    bool EsSolo() const { return m_tipoPartida == eTipo_partida::solo; }
    bool EsTutorial() const { return m_tipoPartida == eTipo_partida::tutorial; }
    bool EsMulti() const { return m_tipoPartida == eTipo_partida::multi; }
    bool EsCreadorMulti() const { return m_modo == eModoMesa::CreadorOnline; }
    void IniciarCartones();
    void IniciarDrumYBucle();
    engine::Routine MostrarCartones();
    engine::Routine BucleBolas();
    void SacarBola();
    /// Called by SacarBola after each ball: the online creator publishes the drawn list.
    void ComprobarSiCreadorMulti();

    // ---- Speed, pause, popups ----
    void ClickVelocidad();
    int32_t ObtIndexVelAct() const;
    void SetVelocidad(float vel);
    void SetPausa(bool pausa);
    void SetPopUpActive(const std::string& popupName);
    void SetPopUpInactive(const std::string& popupName);
    void SetPopUpActive(InGamePopups popup, bool active);
    bool IsPopUpActive(InGamePopups popup) const;
    bool AreAllPopUpInactive() const;
    void MostrarPopUpPremios(bool mostrar);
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
    static std::vector<ePremio> OrdenarPremios(const std::vector<ePremio>& lPremios2);
    static void MeterOrdenado(std::vector<ePremio>& lOrdenada, ePremio premio);
    /// The prizes still available that the player's cards meet, without repeats.
    std::vector<ePremio> ObtPremiosCartonesJugador() const;
    void MarcarPremio(ePremio premio);
    void ObtExpCartonsPremio(ePremio premio);
    void QuitarPremio(ePremio premio, const std::string& idUsuario);
    void QuitarPremio(ePremio premio, const std::shared_ptr<Ctrl_BotGame>& bot);
    engine::Routine EsperarMostrarPremioGanadoMulti(PremioCantado premio_cantado, ePremio premioAct);
    void ApuntarPremioMulti(const PremioCantado& premio_cantado, ePremio premioAct);
    void MostrarPremioGanadoMulti(const PremioCantado& premio_cantado, ePremio premioAct);
    engine::Routine BloqueoBingo();
    /// True while the wrong-claim lock keeps the bingo button out of use.
    bool BingoBloqueado() const { return m_bloqueado; }
    engine::Routine ComprobarPremioTutorial();
    void ClickTutoPressBingo();
    /// The player's claim record (user id and stored name).
    PremioCantado ObtPremioCantadoJugador() const;
    /// Online claim of one prize through the room; the rewards follow its acceptance.
    void CantarPremio(ePremio premio);

    // ---- Bots ----
    void IniciarBots();
    engine::Routine EsperarComprobarBots();
    void ComprobarPremiosBots();
    void ComprobarPremiosBot(const std::shared_ptr<Ctrl_BotGame>& bot);
    engine::Routine EsperarBotGanaPremio(std::shared_ptr<Ctrl_BotGame> bot, ePremio premio, int32_t k);
    void BotGanaPremio(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio);

    // ---- Ends of a game ----
    void FinalDePartida();
    engine::Routine EsperarYTerminar();
    void AnswerSinglePlayer(bool answer);
    void PlayExtraBalls();
    void ClickBack();
    /// True once the results screen was asked to open (at most once per game).
    bool ResultadosMostrados() const { return m_resultadosMostrados; }

    /// Online guest: the room's drawn list (newest first) replaced the drum's; shows the newest.
    void ActualizarBolasOnline();

    /// The popup flag named by text ("Pause", "Matrix", …); false for an unknown name.
    static bool PopupDeNombre(const std::string& popupName, InGamePopups& out);

private:
    void ActualizarContador(float segundosGauge);
    void MostrarVelocidad();

    eTipo_partida m_tipoPartida = eTipo_partida::solo;
    eModoMesa m_modo = eModoMesa::SoloConBots;
    int32_t m_numCartones = 1;
    bool m_bloqueado = false;
    bool m_terminando = false;          // EsperarYTerminar started
    bool m_resultadosMostrados = false;
    bool m_bucleActivo = false;
    engine::RoutineHandle m_bucle;
};
