#pragma once
// The game table without the engine: the drum, the prize list, claims and awards, the wrong-claim
// lock, the rewards, the bots' decisions, the popup flags and the timeline of one game. It changes
// state and answers questions; the engine component `Ctrl_Bingo` runs its waits as routines and
// drives the views from what it answers.

#include "rules/Carton.h"
#include "rules/MesaBingo.h"
#include "rules/ePremio.h"
#include "shell/eTipos.h"
#include "table/Ctrl_BotGame.h"
#include "table/GameResult.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IRandom;
struct DatosBot;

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

class TableModel : public MesaBingo {
public:
    TableModel() = default;

    // ---- Fixed constants of a game ----
    static constexpr int32_t kNumBolas = 75;
    /// A drawn number is called in full 3 s after the ball (its two digits at 2 s and 3 s).
    static constexpr double kCallOutSeconds = 3.0;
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

    // ---- Content (the engine component copies it from assets/content; tests may override) ----
    std::vector<float> lVelocidadesDisponibles{0.5f, 1.0f, 1.5f, 2.0f};
    bool autoPlay = false;
    std::array<int32_t, 6> aPremiosCartones{1, 1, 1, 1, 2, 4};           // indexed by ePremio line..bingo
    std::array<int32_t, 6> aPremiosExperiencia{20, 20, 25, 25, 50, 100}; // indexed by ePremio line..bingo

    // ---- Set-up ----
    static eModoMesa ModeFor(eTipo_partida tipo, eTipo_usuario usuario, bool withBots);
    /// Fixes the kind of game, the cards (clamped to 0..4) and the balls; fills the prize list.
    void Setup(eTipo_partida tipo, eTipo_usuario usuario, int32_t numCartones, bool withBots);
    eModoMesa ObtModo() const { return m_modo; }
    eTipo_partida ObtTipoPartida() const { return m_tipoPartida; }
    /// Cards of this game (0..4).
    int32_t ObtNumCartonesPartida() const { return m_numCartones; }
    bool EsSolo() const { return m_tipoPartida == eTipo_partida::solo; }
    bool EsTutorial() const { return m_tipoPartida == eTipo_partida::tutorial; }
    bool EsMulti() const { return m_tipoPartida == eTipo_partida::multi; }
    bool EsCreadorMulti() const { return m_modo == eModoMesa::CreadorOnline; }
    /// Every case but the online member draws its own balls.
    bool DrawsBalls() const { return m_modo != eModoMesa::MiembroOnline; }
    /// The pause freezes the game in a solo game and for the online creator.
    bool PauseFreezesTime() const { return EsSolo() || EsCreadorMulti(); }
    /// The bots of the chosen characters, in order (their cards come from the shared generator).
    void IniciarBots(const std::vector<std::shared_ptr<DatosBot>>& characters);

    // ---- The timeline (seconds of game time) ----
    /// The draw loop stops: the balls ran out or the full card's banner was shown.
    bool LoopOver() const { return bolasPartida <= 0 || terminado; }
    /// The ball interval: with automatic play one wait of `AutoPlayIntervalSeconds()`, otherwise
    /// `IntervalSteps()` waits of `SpeedStepSeconds()`, the speed read afresh for each.
    double AutoPlayIntervalSeconds() const { return static_cast<double>(fTiempoEntreBolas / 3.0f); }
    int32_t IntervalSteps() const { return static_cast<int32_t>(fTiempoEntreBolas); }
    double SpeedStepSeconds() const { return 1.0 / static_cast<double>(velAct); }
    /// The ball interval at the current speed.
    double IntervalSeconds() const {
        return autoPlay ? AutoPlayIntervalSeconds() : IntervalSteps() * SpeedStepSeconds();
    }
    /// The extra wait after the interval: one banner's time per prize given on the last ball.
    double PrizeWaitSeconds() const { return static_cast<double>(fTiempoPremio) * numPremiosDadosEnBola; }
    /// A banner wait for the k-th prize given on this ball.
    double BannerWaitSeconds(int32_t k) const { return static_cast<double>(fTiempoPremio) * k; }
    /// The end wait, read when it starts: the banners still due, then 0.7 s.
    double EndWaitSeconds() const { return PrizeWaitSeconds() + 0.7; }
    /// The single player's last ball was just drawn: it gets a claim window before the end.
    bool LastBallOfSinglePlayer() const { return singlePlayer && bolasPartida <= 0 && !terminado; }
    /// After the last ball of a game with bots nobody has the full card yet: the bots look
    /// again (every 2–3 s) so that the game ends.
    bool BotsKeepChecking() const;
    /// The end wait was started (it runs once per game).
    bool Ending() const { return m_ending; }
    /// Starts the end wait; false when it was already started.
    bool StartEnding();
    /// True once the results were asked to open (at most once per game).
    bool ResultadosMostrados() const { return m_resultsShown; }
    void MarkResultsShown() { m_resultsShown = true; }

    /// The drum's part of a draw: one ball fewer, no prize given on it yet, the ball drawn.
    /// Returns the ball, or -1 when the drum was empty (the balls are then over).
    int32_t SacarBola();
    /// The counter gauge: the part of the balls still to draw.
    float BallsLeftFraction() const;

    // ---- Speed ----
    static bool ValidSpeed(float vel);
    /// Index of `velAct` in `lVelocidadesDisponibles` by exact equality, -1 if absent.
    int32_t ObtIndexVelAct() const;
    /// The speed after the current one (wrapping; the first when the current is not listed).
    /// False when the list is empty.
    bool NextSpeed(float& out) const;

    // ---- Popup flags ----
    void SetPopUpActive(InGamePopups popup, bool active);
    bool IsPopUpActive(InGamePopups popup) const;
    bool AreAllPopUpInactive() const;
    /// The popup flag named by text ("Pause", "Matrix", …); false for an unknown name.
    static bool PopupDeNombre(const std::string& popupName, InGamePopups& out);

    // ---- Claims and awards ----
    /// The prizes still available that the cards meet, without repeats.
    std::vector<ePremio> PrizesMetBy(const std::vector<const Carton*>& cartones) const;
    static std::vector<ePremio> OrdenarPremios(const std::vector<ePremio>& lPremios2);
    static void MeterOrdenado(std::vector<ePremio>& lOrdenada, ePremio premio);
    /// A wrong claim: counts it and returns the lock's length in seconds (4.5 + 3 × n).
    double CountWrongClaim();
    static double LockSeconds(int32_t n) { return 4.5 + 3.0 * n; }
    bool BingoBloqueado() const { return m_bloqueado; }
    void SetLocked(bool locked) { m_bloqueado = locked; }
    /// The prize's rewards go to the player (the first-prize bonus while no banner was shown).
    void ObtExpCartonsPremio(ePremio premio);
    /// Takes the prize out of the game; false when it was already taken (it goes to its first
    /// winner only).
    bool QuitarPremio(ePremio premio);
    /// A prize banner was shown: no longer the first prize; the full card stops the loop.
    void BannerShown(ePremio premio);
    bool Disponible(ePremio premio) const;

    // ---- Bots ----
    /// The prizes the bot takes now: it looks with its chance, then claims what its card meets.
    std::vector<ePremio> BotClaims(Ctrl_BotGame& bot, IRandom& random) const;

    // ---- The end ----
    /// The record of the finished game (solo: the player and the bots as standings).
    GameResult Result() const;

private:
    eTipo_partida m_tipoPartida = eTipo_partida::solo;
    eModoMesa m_modo = eModoMesa::SoloConBots;
    int32_t m_numCartones = 1;
    bool m_bloqueado = false;
    bool m_ending = false;
    bool m_resultsShown = false;
};
