#include "app/Autoplay.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FinPartida.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_Carton.h"

#include <algorithm>
#include <array>

namespace {

// The opponents of an autoplayed solo game, in the order they take their seats.
const DatosBot kBots[] = {
    {"Misu", "pictures/bot_1.png", 1},
    {"Bruno", "pictures/bot_2.png", 1},
    {"Tuerca", "pictures/bot_3.png", 1},
};

double Ahora() { return engine::Time::realtimeSinceStartup(); }

} // namespace

std::optional<eModoAutoplay> ParseModoAutoplay(std::string_view texto) {
    if (texto == "tutorial")
        return eModoAutoplay::tutorial;
    if (texto == "single")
        return eModoAutoplay::single;
    if (texto == "solo")
        return eModoAutoplay::solo;
    return std::nullopt;
}

Autoplay& Autoplay::Crear(engine::Node& parent, AutoplayConfig config) {
    engine::Node& nodo = parent.AddChild("Autoplay");
    engine::SceneManager::DontDestroyOnLoad(nodo);
    return nodo.AddComponent<Autoplay>(config);
}

void Autoplay::Terminar(const char* motivo) {
    if (m_fase == eFase::Fin)
        return;
    m_fase = eFase::Fin;
    engine::Trace::Emit("autoplay_end", {{"reason", motivo}});
    engine::Engine::Get().RequestQuit();
}

void Autoplay::Configurar() {
    GameManager& gm = *GameManager::Instance;
    gm.numCartones = std::clamp(m_config.cartones, 1, 4);
    gm.lBotsPartidaAct.clear();
    switch (m_config.modo) {
    case eModoAutoplay::tutorial: gm.tipoPartida = eTipo_partida::tutorial; break;
    case eModoAutoplay::single: gm.tipoPartida = eTipo_partida::solo; break;
    case eModoAutoplay::solo: {
        gm.tipoPartida = eTipo_partida::solo;
        // Bots sit a little below the player, as the bots room places them.
        const int32_t nivel = std::max(1, static_cast<int32_t>(Ctrl_Exp::Obt().ObtNivelAct()) - 1);
        const int32_t n = std::clamp(m_config.bots, 1, 3);
        for (int32_t i = 0; i < n; ++i) {
            auto bot = std::make_shared<DatosBot>(kBots[i]);
            bot->nivel = nivel;
            gm.lBotsPartidaAct.push_back(std::move(bot));
        }
        break;
    }
    }
    SetPref(PrefsKeys::velocidadBolas, m_config.velocidad);
    engine::Trace::Emit("autoplay", {{"cards", gm.numCartones},
                                     {"bots", static_cast<int>(gm.lBotsPartidaAct.size())},
                                     {"speed", m_config.velocidad}});
    gm.CambiarEscena("Juego2");
}

void Autoplay::Update() {
    const double ahora = Ahora();
    if (m_inicio < 0)
        m_inicio = ahora;
    if (m_fase != eFase::Fin && ahora - m_inicio > m_config.limite) {
        Terminar("time limit");
        return;
    }
    engine::Engine& eng = engine::Engine::Get();
    const std::string& escena = eng.Scenes().ActiveScene().Name();
    switch (m_fase) {
    case eFase::Menu:
        if (GameManager::Instance && escena == "Menu") {
            Configurar();
            m_fase = eFase::Mesa;
        }
        break;
    case eFase::Mesa:
        if (escena == "Juego2" && Ctrl_Bingo::Instance)
            JugarMesa(ahora);
        break;
    case eFase::Resultados: {
        Ctrl_Bingo* mesa = Ctrl_Bingo::Instance;
        Ctrl_FinPartida* fin = mesa ? mesa->finPartida : nullptr;
        if (!fin) {
            if (m_fin < 0)
                m_fin = ahora + 2 * m_config.reaccion;
            else if (ahora >= m_fin)
                Terminar("results without a screen");
            break;
        }
        if (!fin->ExpContada())
            break;
        if (m_fin < 0) {
            m_fin = ahora + m_config.reaccion;
        } else if (ahora >= m_fin && !m_reclamado) {
            fin->ClickClaim();
            m_reclamado = true;
            m_fin = ahora + m_config.reaccion;
        } else if (ahora >= m_fin && m_reclamado) {
            Terminar("results claimed");
        }
        break;
    }
    case eFase::Saliendo:
        if (escena == "Menu" || ahora >= m_fin)
            Terminar("left the table");
        break;
    case eFase::Fin: break;
    }
}

void Autoplay::JugarMesa(double ahora) {
    Ctrl_Bingo& mesa = *Ctrl_Bingo::Instance;

    // Popups the table opens by itself: the prize list of a first game and the claim hint.
    const bool hint = mesa.goPressBingo && mesa.goPressBingo->IsActiveInHierarchy();
    if (mesa.IsPopUpActive(InGamePopups::TutoPremios) || hint) {
        if (m_popup < 0) {
            m_popup = ahora + m_config.reaccion;
        } else if (ahora >= m_popup) {
            m_popup = -1;
            if (hint) {
                mesa.ClickTutoPressBingo();
                m_reclamo = -1;
            } else {
                mesa.MostrarPopUpPremios(false);
            }
        }
        return;
    }

    // Each new ball is marked about a second after it is called.
    const auto& salidas = mesa.bingo.lBolasSalidas;
    while (m_bolasVistas < salidas.size()) {
        m_marcas.push_back({ahora + m_config.reaccion, salidas[salidas.size() - 1 - m_bolasVistas]});
        ++m_bolasVistas;
    }
    while (!m_marcas.empty() && ahora >= m_marcas.front().cuando) {
        for (Ctrl_Carton* c : mesa.lCartones)
            if (c && c->CartonIniciado())
                c->AutoJugarBola(m_marcas.front().bola);
        m_marcas.erase(m_marcas.begin());
    }

    // Bingo is pressed about a second after a prize is met; the tutorial awards nothing, so
    // there a prize is claimed once, as a person would.
    // The prize tests scan the drawn list: run them only when a ball or a prize changed.
    const std::array<size_t, 3> estado{salidas.size(), mesa.lPremiosDisponibles.size(), mesa.lCartones.size()};
    if (estado != m_estadoPremios) {
        m_estadoPremios = estado;
        m_premiosVistos = mesa.ObtPremiosCartonesJugador();
    }
    std::vector<ePremio> premios = m_premiosVistos;
    if (mesa.EsTutorial())
        std::erase_if(premios, [this](ePremio p) {
            return std::find(m_reclamadosTutorial.begin(), m_reclamadosTutorial.end(), static_cast<int32_t>(p)) !=
                   m_reclamadosTutorial.end();
        });
    if (premios.empty() || mesa.BingoBloqueado()) {
        m_reclamo = -1;
    } else if (m_reclamo < 0) {
        m_reclamo = ahora + m_config.reaccion;
    } else if (ahora >= m_reclamo) {
        m_reclamo = -1;
        for (ePremio p : premios)
            m_reclamadosTutorial.push_back(static_cast<int32_t>(p));
        mesa.ClickBingo();
    }

    if (mesa.ResultadosMostrados()) {
        m_fase = eFase::Resultados;
        m_fin = -1;
        return;
    }
    // The tutorial never ends by itself: leave after its last ball.
    if (mesa.EsTutorial() && mesa.bolasPartida <= 0 && m_marcas.empty() && m_reclamo < 0) {
        if (m_fin < 0) {
            m_fin = ahora + 2 * m_config.reaccion;
        } else if (ahora >= m_fin) {
            mesa.ClickBack();
            m_fase = eFase::Saliendo;
            m_fin = ahora + 5.0;
        }
    }
}
