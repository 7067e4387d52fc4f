#include "app/Autoplay.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "online/Ctrl_FilaSala.h"
#include "online/Ctrl_Sala.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "progress/Ctrl_Exp.h"
#include "progress/Ctrl_FinPartida.h"
#include "services/ads/AdTypes.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_Carton.h"
#include "ui/ads/AdViews.h"
#include "ui/ads/ConsentForm.h"
#include "ui/ads/FullScreenAdView.h"

#include "cloud/client/Client.h"

#include <algorithm>
#include <array>

namespace {

// The opponents of a solo game set up without the bots room, in the order they take their seats.
const DatosBot kBots[] = {
    {"Misu \xC2\xB7 BOT", "pictures/bot_1.png", 1},
    {"Bruno \xC2\xB7 BOT", "pictures/bot_2.png", 1},
    {"Tuerca \xC2\xB7 BOT", "pictures/bot_3.png", 1},
};

// Time between two taps of the same hand (the set-up popup's plus and minus).
constexpr double kEntreToques = 0.3;
// How long a screen may take to show what the driver waits for before it gives up.
constexpr double kEsperaPantalla = 30.0;

double Ahora() { return engine::Time::realtimeSinceStartup(); }

const std::string& EscenaActiva() { return engine::Engine::Get().Scenes().ActiveScene().Name(); }

// Whether the node's name, and its parents' names before it, end with the path "a/b/c".
bool TerminaEn(const engine::Node& n, std::string_view ruta) {
    const engine::Node* actual = &n;
    while (!ruta.empty()) {
        if (!actual)
            return false;
        const size_t barra = ruta.rfind('/');
        const std::string_view ultimo = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
        if (actual->Name() != ultimo)
            return false;
        ruta = barra == std::string_view::npos ? std::string_view{} : ruta.substr(0, barra);
        actual = actual->GetParent();
    }
    return true;
}

engine::Node* BuscarNombre(engine::Node& n, std::string_view nombre) {
    if (!n.IsActiveSelf() || n.IsPendingDestroy())
        return nullptr;
    if (TerminaEn(n, nombre))
        return &n;
    for (size_t i = 0; i < n.ChildCount(); ++i)
        if (engine::Node* encontrado = BuscarNombre(*n.ChildAt(i), nombre))
            return encontrado;
    return nullptr;
}

bool EsAncestro(const engine::Node& ancestro, const engine::Node* n) {
    for (; n; n = n->GetParent())
        if (n == &ancestro)
            return true;
    return false;
}

// A person can tap it: active, its button enabled and interactable, no fade group above it that
// refuses input, and a tap at its centre lands on it (nothing covers it).
bool Tocable(engine::Node& n) {
    auto* boton = n.GetComponent<engine::Button>();
    if (!boton || !boton->enabled || !boton->interactable || !n.IsActiveInHierarchy())
        return false;
    for (engine::Node* p = &n; p; p = p->GetParent())
        if (auto* cg = p->GetComponent<engine::CanvasGroup>())
            if (!cg->interactable || !cg->blocksRaycasts || cg->alpha <= 0.0f)
                return false;
    return EsAncestro(n, engine::Input::HitTest(n.WorldCenter()));
}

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

namespace {
// The trace's name of a full-screen format.
std::string NombreFormato(Brevant::AdFormat formato) {
    switch (formato) {
    case Brevant::AdFormat::INTERSTITIAL: return "interstitial";
    case Brevant::AdFormat::REWARDED: return "rewarded";
    case Brevant::AdFormat::REWARDED_INTERSTITIAL: return "rewarded_interstitial";
    case Brevant::AdFormat::APP_OPEN_AD: return "app_open";
    default: return "other";
    }
}
} // namespace

std::optional<eAnunciosAutoplay> ParseAnunciosAutoplay(std::string_view texto) {
    if (texto == "watch")
        return eAnunciosAutoplay::ver;
    if (texto == "skip")
        return eAnunciosAutoplay::saltar;
    return std::nullopt;
}

Autoplay& Autoplay::Crear(engine::Node& parent, const AutoplayConfig& config) {
    engine::Node& nodo = parent.AddChild("Autoplay");
    engine::SceneManager::DontDestroyOnLoad(nodo);
    return nodo.AddComponent<Autoplay>(config);
}

engine::Node* Autoplay::BuscarBoton(std::string_view nombre) {
    engine::Engine* eng = engine::Engine::TryGet();
    if (!eng)
        return nullptr;
    for (engine::Scene* escena : {&eng->Scenes().PersistentScene(), &eng->Scenes().ActiveScene()}) {
        engine::Node* n = BuscarNombre(escena->Root(), nombre);
        if (n && Tocable(*n))
            return n;
    }
    return nullptr;
}

bool Autoplay::TocarBoton(std::string_view nombre) {
    engine::Node* n = BuscarBoton(nombre);
    if (!n)
        return false;
    engine::Input::Click(*n);
    engine::Trace::Emit("autoplay_tap", {{"button", std::string(nombre)}});
    return true;
}

bool Autoplay::Tocar(std::string_view nombre) { return TocarBoton(nombre); }

void Autoplay::TerminarPrograma(const char* motivo) {
    engine::Trace::Emit("autoplay_end", {{"reason", motivo}});
    engine::Engine::Get().RequestQuit();
}

bool Autoplay::AtenderAnuncios(double ahora) {
    using AdViews::FullScreenAdView;
    FullScreenAdView* ad = AdViews::Presenter::FullScreen();
    AdViews::ConsentFormView* form = ad ? nullptr : AdViews::Presenter::ConsentForm();
    const void* visto = ad ? static_cast<const void*>(ad) : form;
    if (!visto) {
        // The privacy notice stands over the menu with the game's time frozen until accepted.
        if (BuscarBoton("GDPR/Ventana/Aceptar")) {
            if (m_anuncio < 0)
                m_anuncio = ahora + m_config.reaccion;
            if (ahora >= m_anuncio && Tocar("GDPR/Ventana/Aceptar")) {
                engine::Trace::Emit("autoplay_ad", {{"view", "privacy_notice"}, {"action", "accept"}});
                m_anuncio = -1;
            }
            return true;
        }
        m_anuncio = -1;
        m_anuncioVisto = nullptr;
        return false;
    }
    if (visto != m_anuncioVisto) {
        m_anuncioVisto = visto;
        m_anuncio = ahora + m_config.reaccion;
    }
    if (ahora < m_anuncio)
        return true;
    // A tap lands at the next input step: give it a moment before looking again.
    const double otraVez = ahora + std::max(0.3, m_config.reaccion * 0.5);
    if (form) {
        if (Tocar("ConsentForm/Ventana/Consentir")) {
            engine::Trace::Emit("autoplay_ad", {{"view", "consent_form"}, {"action", "consent"}});
            m_anuncio = otraVez;
        }
        return true;
    }
    const std::string formato = NombreFormato(ad->Kind());
    const bool saltar = m_config.anuncios == eAnunciosAutoplay::saltar;
    if (ad->AskingToClose()) {
        if (Tocar("AdFullScreen/Pregunta/Ventana/CerrarVideo")) {
            engine::Trace::Emit("autoplay_ad", {{"format", formato}, {"action", "skip"}, {"rewarded", false}});
            m_anuncio = otraVez;
        }
    } else if (ad->InIntro()) {
        // Watching waits for the intro to run out; skipping skips it.
        if (saltar && Tocar("AdFullScreen/Intro/Ventana/Saltar")) {
            engine::Trace::Emit("autoplay_ad", {{"format", formato}, {"action", "skip"}, {"rewarded", false}});
            m_anuncio = otraVez;
        }
    } else if (ad->CanClose()) {
        if (Tocar("AdFullScreen/Cerrar")) {
            engine::Trace::Emit(
                "autoplay_ad",
                {{"format", formato}, {"action", saltar ? "skip" : "watch"}, {"rewarded", ad->RewardEarned()}});
            m_anuncio = otraVez;
        }
    } else if (saltar && ad->IsRewardedFormat()) {
        // Closing a rewarded ad before its end asks first; the answer comes a moment later.
        if (Tocar("AdFullScreen/Cerrar"))
            m_anuncio = otraVez;
    }
    return true;
}

void Autoplay::Terminar(const char* motivo) {
    if (m_fase == eFase::Fin)
        return;
    m_fase = eFase::Fin;
    TerminarPrograma(motivo);
}

void Autoplay::TrazarCartera() {
    // The wallet lives in the encrypted store, which the manager opens when it wakes.
    if (!GameManager::Instance || !engine::EncryptedPrefs::IsSharedOpen())
        return;
    const int cartones = GameManager::Instance->ObtNumCartones();
    if (m_carteraTrazada != cartones) {
        m_carteraTrazada = cartones;
        engine::Trace::Emit("wallet", {{"cards", cartones}});
    }
}

void Autoplay::EmpezarPartida() {
    m_bolasVistas = 0;
    m_marcas.clear();
    m_reclamo = m_popup = m_fin = m_espera = -1;
    m_reclamadosTutorial.clear();
    m_estadoPremios = {};
    m_premiosVistos.clear();
    m_reclamado = false;
    m_dobleProbado = false;
    m_toques.clear();
    m_popupListo = false;
    m_respuestaSolo = false;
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
    const double limite = m_config.limite * std::max(1, m_config.desdeMenu ? m_config.partidas : 1);
    if (m_fase != eFase::Fin && ahora - m_inicio > limite) {
        Terminar("time limit");
        return;
    }
    TrazarCartera();
    if (AtenderAnuncios(ahora))
        return;
    const std::string& escena = EscenaActiva();
    switch (m_fase) {
    case eFase::Menu:
        if (!GameManager::Instance || escena != "Menu")
            break;
        if (m_config.online != eOnlineAutoplay::ninguno) {
            JugarMenuOnline(ahora);
        } else if (m_config.desdeMenu) {
            JugarMenu(ahora);
        } else {
            EmpezarPartida();
            Configurar();
            m_fase = eFase::Mesa;
        }
        break;
    case eFase::SalaBots: JugarSalaBots(ahora); break;
    case eFase::SalaOnline: JugarSalaOnline(ahora); break;
    case eFase::Mesa:
        if (escena == "Juego2" && Ctrl_Bingo::Instance)
            JugarMesa(ahora);
        else if (escena == "Menu" && m_config.online != eOnlineAutoplay::ninguno)
            Terminar("back in the menu"); // the host left, or the table was left
        break;
    case eFase::Resultados: JugarResultados(ahora); break;
    case eFase::Saliendo:
        if (escena == "Menu" || ahora >= m_fin)
            Terminar("left the table");
        break;
    case eFase::Fin: break;
    }
}

void Autoplay::JugarMenu(double ahora) {
    if (m_espera < 0) {
        // A person looks at the screen a moment before tapping.
        EmpezarPartida();
        m_espera = ahora + m_config.reaccion;
        m_limiteFase = ahora + kEsperaPantalla;
        return;
    }
    if (ahora < m_espera)
        return;
    // A start-up popup first (the rating prompt, the daily gift, the tutorial offer…).
    for (const char* cerrar : kBotonesCerrarMenu)
        if (Tocar(cerrar)) {
            m_espera = ahora + m_config.reaccion;
            return;
        }
    for (const char* jugar : kBotonesJugarSolo)
        if (Tocar(jugar)) {
            SetPref(PrefsKeys::velocidadBolas, m_config.velocidad);
            m_fase = eFase::SalaBots;
            m_espera = -1;
            m_limiteFase = ahora + kEsperaPantalla;
            return;
        }
    if (ahora > m_limiteFase)
        Terminar("no play button in the menu");
}

bool Autoplay::PopupCartonesListo(double ahora) {
    if (!BuscarBoton("ClickOk"))
        return false;
    if (m_espera < 0) {
        m_espera = ahora + m_config.reaccion;
        return false;
    }
    if (ahora < m_espera)
        return false;
    m_popupListo = true;
    // Down to the lowest count, then up to the chosen one; a disabled button is skipped.
    m_toques.assign(4, "CartonesMenos");
    m_toques.insert(m_toques.end(), static_cast<size_t>(std::clamp(m_config.cartones, 1, 4) - 1), "CartonesMas");
    return true;
}

void Autoplay::JugarSalaBots(double ahora) {
    if (EscenaActiva() != "SalaBots") {
        if (ahora > m_limiteFase)
            Terminar("the bots room did not open");
        return;
    }
    if (!m_popupListo) {
        if (!PopupCartonesListo(ahora)) {
            if (!BuscarBoton("ClickOk") && ahora > m_limiteFase)
                Terminar("no set-up popup in the bots room");
            return;
        }
        const int32_t bots = m_config.modo == eModoAutoplay::single ? 0 : std::clamp(m_config.bots, 0, 3);
        m_toques.insert(m_toques.end(), 3, "PlayersMenos");
        m_toques.insert(m_toques.end(), static_cast<size_t>(bots), "PlayersMas");
        m_toques.emplace_back("ClickOk");
        m_toques.emplace_back("BotJugar");
        m_espera = ahora;
        m_limiteFase = ahora + kEsperaPantalla;
    }
    if (m_toques.empty() || ahora < m_espera)
        return;
    const std::string toque = m_toques.front();
    if (toque == "BotJugar") {
        // Play lights up once the seats are filled; a person takes a moment to see it.
        if (!BuscarBoton(toque)) {
            if (ahora > m_limiteFase)
                Terminar("Play never became ready in the bots room");
            return;
        }
        if (m_popup < 0) {
            m_popup = ahora + m_config.reaccion;
            return;
        }
        if (ahora < m_popup || !Tocar(toque))
            return;
        m_popup = -1;
        m_toques.clear();
        // What was asked for; the table's "table_start" tells what it got.
        engine::Trace::Emit("autoplay",
                            {{"cards", std::clamp(m_config.cartones, 1, 4)},
                             {"bots", m_config.modo == eModoAutoplay::single ? 0 : std::clamp(m_config.bots, 0, 3)},
                             {"speed", m_config.velocidad}});
        m_fase = eFase::Mesa;
        return;
    }
    if (Tocar(toque)) {
        m_toques.erase(m_toques.begin());
        m_espera = ahora + kEntreToques;
    } else if (toque != "ClickOk") {
        m_toques.erase(m_toques.begin()); // at its limit already: the tap would do nothing
    } else if (ahora > m_limiteFase) {
        Terminar("the set-up popup took no answer");
    }
}

void Autoplay::JugarResultados(double ahora) {
    Ctrl_Bingo* mesa = Ctrl_Bingo::Instance;
    Ctrl_FinPartida* fin = mesa ? Ctrl_FinPartida::Instance : nullptr;
    if (!fin) {
        if (m_fin < 0)
            m_fin = ahora + 2 * m_config.reaccion;
        else if (ahora >= m_fin)
            Terminar("results without a screen");
        return;
    }
    if (!fin->ExpContada())
        return;
    if (m_fin < 0) {
        m_fin = ahora + m_config.reaccion;
    } else if (ahora >= m_fin && !m_dobleProbado && Brevant::AdsManager::Instance().IsRewardedAdLoaded()) {
        // The doubling by a rewarded ad first: watched, it pays; skipped, the plain claim follows.
        m_dobleProbado = true;
        fin->ClickClaimDuplicar();
        m_fin = ahora + m_config.reaccion;
    } else if (ahora >= m_fin && !m_reclamado) {
        fin->ClickClaim();
        m_reclamado = true;
        m_fin = ahora + m_config.reaccion;
    } else if (ahora >= m_fin && m_reclamado) {
        if (!m_config.desdeMenu) {
            Terminar("results claimed");
            return;
        }
        ++m_partidasJugadas;
        engine::Trace::Emit("autoplay_game", {{"games", m_partidasJugadas}});
        if (m_partidasJugadas >= m_config.partidas) {
            Terminar("games played");
            return;
        }
        fin->ClickHome();
        m_fase = eFase::Menu;
        m_espera = -1;
    }
}

void Autoplay::JugarMesa(double ahora) {
    Ctrl_Bingo& mesa = *Ctrl_Bingo::Instance;

    // Popups the table opens by itself: the prize list of a first game and the claim hint.
    const bool hint = mesa.views.goPressBingo && mesa.views.goPressBingo->IsActiveInHierarchy();
    if (mesa.model.IsPopUpActive(InGamePopups::TutoPremios) || hint) {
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
    // The single-player end offer: take the ten balls; without its button (the ad gave no
    // reward), refuse.
    if (mesa.model.IsPopUpActive(InGamePopups::FinPartidaSolo)) {
        if (m_popup < 0)
            m_popup = ahora + m_config.reaccion;
        else if (ahora >= m_popup && ((!m_respuestaSolo && Tocar("BotMasBolas")) || Tocar("BotNoGracias"))) {
            m_respuestaSolo = true;
            m_popup = -1;
        }
        return;
    }

    // Each new ball is marked about a second after it is called.
    const auto& salidas = mesa.model.bingo.lBolasSalidas;
    while (m_bolasVistas < salidas.size()) {
        m_marcas.push_back({ahora + m_config.reaccion, salidas[salidas.size() - 1 - m_bolasVistas]});
        ++m_bolasVistas;
    }
    while (!m_marcas.empty() && ahora >= m_marcas.front().cuando) {
        for (Ctrl_Carton* c : mesa.views.lCartones)
            if (c && c->CartonIniciado())
                c->AutoJugarBola(m_marcas.front().bola);
        m_marcas.erase(m_marcas.begin());
    }

    // Bingo is pressed about a second after a prize is met; the tutorial awards nothing, so
    // there a prize is claimed once, as a person would.
    // The prize tests scan the drawn list: run them only when a ball or a prize changed.
    const std::array<size_t, 3> estado{salidas.size(), mesa.model.lPremiosDisponibles.size(),
                                       mesa.views.lCartones.size()};
    if (estado != m_estadoPremios) {
        m_estadoPremios = estado;
        m_premiosVistos = mesa.ObtPremiosCartonesJugador();
    }
    std::vector<ePremio> premios = m_premiosVistos;
    if (mesa.model.EsTutorial())
        std::erase_if(premios, [this](ePremio p) {
            return std::find(m_reclamadosTutorial.begin(), m_reclamadosTutorial.end(), static_cast<int32_t>(p)) !=
                   m_reclamadosTutorial.end();
        });
    if (premios.empty() || mesa.model.BingoBloqueado()) {
        m_reclamo = -1;
    } else if (m_reclamo < 0) {
        m_reclamo = ahora + m_config.reaccion;
    } else if (ahora >= m_reclamo) {
        m_reclamo = -1;
        for (ePremio p : premios)
            m_reclamadosTutorial.push_back(static_cast<int32_t>(p));
        mesa.ClickBingo();
    }

    if (mesa.model.ResultadosMostrados()) {
        m_fase = eFase::Resultados;
        m_fin = -1;
        return;
    }
    // The tutorial never ends by itself: leave after its last ball.
    if (mesa.model.EsTutorial() && mesa.model.bolasPartida <= 0 && m_marcas.empty() && m_reclamo < 0) {
        if (m_fin < 0) {
            m_fin = ahora + 2 * m_config.reaccion;
        } else if (ahora >= m_fin) {
            mesa.ClickBack();
            m_fase = eFase::Saliendo;
            m_fin = ahora + 5.0;
        }
    }
}

void Autoplay::JugarMenuOnline(double ahora) {
    if (m_espera < 0) {
        EmpezarPartida();
        m_salaPedida = m_listoPulsado = m_iniciarPulsado = false;
        m_espera = ahora + m_config.reaccion;
        m_limiteFase = ahora + kEsperaPantalla;
        return;
    }
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    const bool conectado = client && client->GetConnectionState() == cloud::ConnectionState::Online &&
                           !Ctrl_PartidaOnline::ObtIdUsuario().empty() && Ctrl_PartidaOnline::Instance;
    if (ahora < m_espera || !conectado) {
        if (ahora > m_limiteFase)
            Terminar("not signed in");
        return;
    }
    GameManager& gm = *GameManager::Instance;
    gm.numCartones = std::clamp(m_config.cartones, 1, 4);
    gm.lBotsPartidaAct.clear();
    SetPref(PrefsKeys::velocidadBolas, m_config.velocidad);
    switch (m_config.online) {
    case eOnlineAutoplay::crear:
        Ctrl_PartidaOnline::IntentarBorrarPartidasAnteriores({}, [](eResultadoCreacion r) {
            if (r != eResultadoCreacion::creada)
                TerminarPrograma("room not created");
        });
        break;
    case eOnlineAutoplay::unirse:
        Ctrl_PartidaOnline::ComprobarSala(m_config.objetivo, [](int32_t estado) {
            if (estado == 1 && GameManager::Instance)
                GameManager::Instance->CambiarEscena("Sala");
            else
                TerminarPrograma(estado == 0 ? "no such room" : "join check failed");
        });
        break;
    case eOnlineAutoplay::replay:
        // Playing again: the first one back creates the room under the replay code.
        Ctrl_PartidaOnline::JugarOtraVez(m_config.objetivo, [](eResultadoCreacion r) {
            if (r == eResultadoCreacion::ocupada && GameManager::Instance)
                GameManager::Instance->CambiarEscena("Sala");
            else if (r == eResultadoCreacion::fallo)
                TerminarPrograma("replay failed");
        });
        break;
    case eOnlineAutoplay::enlace:
        // The deep-link path takes it from here, as for a link opened by the system.
        if (!GameManager::DeepLinkHandler()) {
            Terminar("no deep-link path");
            return;
        }
        gm.onDeepLinkActivated(m_config.objetivo);
        break;
    case eOnlineAutoplay::ninguno: break;
    }
    m_fase = eFase::SalaOnline;
    m_espera = -1;
    m_limiteFase = ahora + m_config.limite;
}

void Autoplay::JugarSalaOnline(double ahora) {
    const std::string& escena = EscenaActiva();
    if (escena == "Juego2") {
        m_fase = eFase::Mesa;
        return;
    }
    if (ahora > m_limiteFase) {
        Terminar("the game never started");
        return;
    }
    Ctrl_Sala* sala = Ctrl_Sala::Instance;
    if (escena != "Sala" || !sala) {
        // Left the lobby (host left, refused) or never reached it.
        if (escena == "Menu" && m_salaPedida)
            Terminar("back in the menu");
        return;
    }
    m_salaPedida = true;
    // The card popup first: down to one, up to the chosen count, OK.
    if (!m_popupListo) {
        if (!PopupCartonesListo(ahora))
            return;
        m_toques.emplace_back("ClickOk");
    }
    if (!m_toques.empty()) {
        if (ahora < m_espera)
            return;
        const std::string toque = m_toques.front();
        if (Tocar(toque) || toque != "ClickOk")
            m_toques.erase(m_toques.begin());
        m_espera = ahora + (m_toques.empty() ? m_config.reaccion : kEntreToques);
        return;
    }
    if (ahora < m_espera)
        return;
    const bool creador = GameManager::Instance && GameManager::Instance->tipoUsuario == eTipo_usuario::creador;
    if (!creador) {
        if (!m_listoPulsado && Tocar("BotReady"))
            m_listoPulsado = true;
        return;
    }
    // The share popup greets the creator; a person closes it to see the room.
    if (Tocar("BotCerrarCompartir")) {
        m_espera = ahora + m_config.reaccion;
        return;
    }
    const auto& filas = sala->lCtrlUsuarios;
    const bool todosListos = std::all_of(filas.begin(), filas.end(),
                                         [](const Ctrl_FilaSala* f) { return f->EsLider() || f->usuario.ready; });
    if (!m_iniciarPulsado && static_cast<int32_t>(filas.size()) >= m_config.jugadores && todosListos &&
        Tocar("BotIniciar"))
        m_iniciarPulsado = true;
}
