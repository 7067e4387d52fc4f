#pragma once
// Plays a whole game as a person would, for headless runs, tests and bug reports: sets the game
// up from the menu, marks each called number about a second later, presses bingo about a second
// after a prize is met on its cards, answers the table's popups, claims on the results screen
// and quits (the tutorial quits after its last ball).

#include "engine/Component.h"
#include "rules/ePremio.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class eModoAutoplay { tutorial, single, solo };

struct AutoplayConfig {
    eModoAutoplay modo = eModoAutoplay::solo;
    int32_t cartones = 1;  // 1..4
    float velocidad = 1.0f;
    int32_t bots = 3;      // solo only, 1..3
    double reaccion = 1.0; // seconds between seeing something and acting on it
    double limite = 3600;  // seconds of real time before giving up
};

/// "tutorial", "single" or "solo".
std::optional<eModoAutoplay> ParseModoAutoplay(std::string_view texto);

class Autoplay : public engine::Component {
public:
    explicit Autoplay(AutoplayConfig config) : m_config(config) {}

    /// Creates the driver on a node that survives scene loads.
    static Autoplay& Crear(engine::Node& parent, AutoplayConfig config);

    void Update() override;

    bool Terminado() const { return m_fase == eFase::Fin; }

private:
    enum class eFase { Menu, Mesa, Resultados, Saliendo, Fin };
    struct Accion {
        double cuando;
        int32_t bola; // 0: a claim
    };

    void Configurar();
    void JugarMesa(double ahora);
    void Terminar(const char* motivo);

    AutoplayConfig m_config;
    eFase m_fase = eFase::Menu;
    size_t m_bolasVistas = 0;
    std::vector<Accion> m_marcas;
    double m_reclamo = -1;    // when to press bingo; -1 none pending
    double m_popup = -1;      // when to answer the open popup
    double m_fin = -1;        // when to act on the results / leave
    double m_inicio = -1;
    std::vector<int32_t> m_reclamadosTutorial;
    std::array<size_t, 3> m_estadoPremios{};
    std::vector<ePremio> m_premiosVistos;
    bool m_reclamado = false;
};
