#pragma once
// Plays whole games as a person would, for headless runs, tests and bug reports. Either it sets
// one game up directly and opens the table, or (from the menu) it taps its way through the main
// menu, the bots room and its set-up popup, plays the table, claims on the results screen (first
// through the rewarded doubling when an ad is ready: --ads watch earns it, skip does not) and
// goes home, for as many games as asked. At the table it marks each called number about a
// second later, presses bingo about a second after a prize is met on its cards and answers the
// table's popups. It quits when done (the tutorial quits after its last ball).

#include "engine/Component.h"
#include "rules/ePremio.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Node;
}

enum class eModoAutoplay { tutorial, single, solo };
/// Online autoplay: none, create a room, join one by code, or join through a link.
enum class eOnlineAutoplay { ninguno, crear, unirse, enlace, replay };
/// Full-screen ads: watch them to the end (rewards are paid) or close them at once (none are).
enum class eAnunciosAutoplay { ver, saltar };

struct AutoplayConfig {
    eModoAutoplay modo = eModoAutoplay::solo;
    int32_t cartones = 1; // 1..4
    float velocidad = 1.0f;
    int32_t bots = 3;      // solo: 1..3 directly, 0..3 from the menu (0: single player)
    double reaccion = 1.0; // seconds between seeing something and acting on it
    double limite = 3600;  // seconds of real time per game before giving up
    /// Start at the menu and go through the bots room, as a person would.
    bool desdeMenu = false;
    /// Games to play from the menu.
    int32_t partidas = 1;
    eOnlineAutoplay online = eOnlineAutoplay::ninguno;
    /// The room code (join) or the link (link).
    std::string objetivo;
    /// Create (or replay as the creator): players to wait for in the lobby, the creator included.
    int32_t jugadores = 2;
    eAnunciosAutoplay anuncios = eAnunciosAutoplay::ver;
};

/// "tutorial", "single" or "solo".
std::optional<eModoAutoplay> ParseModoAutoplay(std::string_view texto);
/// "watch" or "skip".
std::optional<eAnunciosAutoplay> ParseAnunciosAutoplay(std::string_view texto);

class Autoplay : public engine::Component {
public:
    explicit Autoplay(AutoplayConfig config) : m_config(std::move(config)) {}

    /// Creates the driver on a node that survives scene loads.
    static Autoplay& Crear(engine::Node& parent, const AutoplayConfig& config);

    /// Buttons the driver taps, by node name or by the end of their path ("PopupRate/Ventana/Luego").
    static constexpr std::array<const char*, 2> kBotonesJugarSolo{"JugarSolo", "Click1Player"};
    /// Start-up popups of the menu (rating prompt: later; daily gift: OK; tutorial offer: no;
    /// the first run's profile: save), closed in this order.
    static constexpr std::array<const char*, 7> kBotonesCerrarMenu{
        "PopupRate/Ventana/Luego", "ClickRateLater", "ClickOkDaily",      "PopupTutorial/Ventana/No",
        "ClickTutorialNo",         "ClickCerrarMas", "ClickGuardarPerfil"};

    /// The active, tappable button node of that name or path end (on top where a tap would
    /// land), or nullptr.
    static engine::Node* BuscarBoton(std::string_view nombre);
    /// Taps that button (traced as "autoplay_tap"); false when it is not tappable now.
    static bool TocarBoton(std::string_view nombre);
    /// Traces "autoplay_end" with the reason and asks the engine to quit.
    static void TerminarPrograma(const char* motivo);

    void Update() override;

    bool Terminado() const { return m_fase == eFase::Fin; }
    int32_t PartidasJugadas() const { return m_partidasJugadas; }

private:
    enum class eFase { Menu, SalaBots, SalaOnline, Mesa, Resultados, Saliendo, Fin };
    struct Accion {
        double cuando;
        int32_t bola; // 0: a claim
    };

    void Configurar();
    void JugarMenu(double ahora);
    void JugarSalaBots(double ahora);
    /// The set-up popup is up and has been looked at: queues the taps down to one card and up
    /// to the chosen count (true once).
    bool PopupCartonesListo(double ahora);
    /// Online: signs in, then creates or joins the room.
    void JugarMenuOnline(double ahora);
    /// Online: answers the card popup, declares ready (guest) or starts once everyone is in
    /// and ready (creator).
    void JugarSalaOnline(double ahora);
    void JugarMesa(double ahora);
    void JugarResultados(double ahora);
    void EmpezarPartida();
    void TrazarCartera();
    /// Answers what the ad views put over the game (a full-screen ad, the consent form, the
    /// privacy notice); true while one of them is up, so the game waits behind it. The
    /// collapsible banner is left alone.
    bool AtenderAnuncios(double ahora);
    void Terminar(const char* motivo);
    /// Queues a tap on a named button; false when it is not tappable now.
    bool Tocar(std::string_view nombre);

    AutoplayConfig m_config;
    eFase m_fase = eFase::Menu;
    size_t m_bolasVistas = 0;
    std::vector<Accion> m_marcas;
    double m_reclamo = -1; // when to press bingo; -1 none pending
    double m_popup = -1;   // when to answer the open popup
    double m_fin = -1;     // when to act on the results / leave
    double m_inicio = -1;
    double m_espera = -1;     // menu and bots room: when to act next
    double m_limiteFase = -1; // menu and bots room: give up after this
    std::vector<int32_t> m_reclamadosTutorial;
    std::array<size_t, 3> m_estadoPremios{};
    std::vector<ePremio> m_premiosVistos;
    bool m_reclamado = false;
    bool m_dobleProbado = false; // the results' rewarded doubling was offered a try
    int32_t m_partidasJugadas = 0;
    std::vector<std::string> m_toques; // bots room: taps still to make, in order
    bool m_popupListo = false;
    std::optional<int> m_carteraTrazada;
    bool m_respuestaSolo = false;
    bool m_salaPedida = false;
    bool m_listoPulsado = false;
    bool m_iniciarPulsado = false;
    double m_anuncio = -1; // when to act on the ad view that is up; -1 none seen
    const void* m_anuncioVisto = nullptr;
};
