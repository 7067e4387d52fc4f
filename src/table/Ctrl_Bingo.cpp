#include "table/Ctrl_Bingo.h"

#include "engine/Animator.h"
#include "engine/AudioDevice.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "rules/IRandom.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "services/ads/CollapsibleBannerManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "table/Ctrl_BolasPooling.h"
#include "table/Ctrl_BotGame.h"
#include "table/Ctrl_Carton.h"
#include "table/Ctrl_MatrizNumeros.h"
#include "table/Ctrl_NumeroSalido.h"
#include "table/Ctrl_PremioDisponible.h"
#include "table/Ctrl_PremioGanado.h"
#include "table/TableContent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

Ctrl_Bingo* Ctrl_Bingo::Instance = nullptr;

namespace {

// Drum, cards and bots draw from the engine's one seeded sequence (--seed).
class RandomMotor final : public IRandom {
public:
    int32_t Range(int32_t minIncl, int32_t maxExcl) override { return engine::Random::Range(minIncl, maxExcl); }
    float Value() override { return engine::Random::Value(); }
};
RandomMotor g_randomMotor;

constexpr const char* kPantalla = "gameplay_screen";
constexpr const char* kNombresPopups[kNumInGamePopups] = {"Pause",       "Matrix",     "AllCorrect",
                                                          "TutoPremios", "FinPartida", "FinPartidaSolo"};

void EnviarEvento(const std::string& nombre, const std::vector<Brevant::EventManager::Parameter>& params) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send(nombre, params);
}

void EnviarTap(const char* boton) {
    EnviarEvento("button_tap", {{"button_name", boton}, {"screen_name", kPantalla}});
}

void PlayClick() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

void PlayClip(const std::shared_ptr<engine::AudioClip>& clip) {
    if (AudioManager::Instance && clip)
        AudioManager::Instance->PlaySound(clip, true);
}

bool Contiene(const std::vector<ePremio>& lista, ePremio p) {
    return std::find(lista.begin(), lista.end(), p) != lista.end();
}

nlohmann::json NombresPremios(const std::vector<ePremio>& lista) {
    nlohmann::json a = nlohmann::json::array();
    for (ePremio p : lista)
        a.push_back(ObtNombrePremio(p));
    return a;
}

std::string TextoVelocidad(float vel) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%gx", static_cast<double>(vel));
    return buf;
}

bool VelocidadValida(float vel) { return std::isfinite(vel) && vel > 0.0f && vel <= 100.0f; }

} // namespace

Ctrl_Bingo::Ctrl_Bingo() {
    const TableContent& c = TableContent::Obt();
    lVelocidadesDisponibles = c.lVelocidadesDisponibles;
    autoPlay = c.autoPlay;
    aPremiosCartones = c.aPremiosCartones;
    aPremiosExperiencia = c.aPremiosExperiencia;
}

Ctrl_Bingo::~Ctrl_Bingo() {
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_Bingo::Awake() {
    // Views reach the table from their own Awake/Start, so the instance is set this early.
    Instance = this;
    MesaBingo::EstablecerMesaActual(this);
    IRandom::SetShared(&g_randomMotor);
}

void Ctrl_Bingo::Start() {
    // 1.
    Instance = this;
    MesaBingo::EstablecerMesaActual(this);
    m_popupArray.fill(false);
    PrepararAudios();

    GameManager* gm = GameManager::Instance;
    m_tipoPartida = gm ? gm->tipoPartida : eTipo_partida::solo;
    const eTipo_usuario tipoUsuario = gm ? gm->tipoUsuario : eTipo_usuario::creador;
    m_numCartones = std::clamp(gm ? gm->numCartones : 1, 0, 4);
    const bool sinBots = !gm || gm->lBotsPartidaAct.empty();
    switch (m_tipoPartida) {
    case eTipo_partida::solo: m_modo = sinBots ? eModoMesa::SinglePlayer : eModoMesa::SoloConBots; break;
    case eTipo_partida::tutorial: m_modo = eModoMesa::Tutorial; break;
    case eTipo_partida::multi:
        m_modo = tipoUsuario == eTipo_usuario::creador ? eModoMesa::CreadorOnline : eModoMesa::MiembroOnline;
        break;
    }

    // 2. A damaged stored speed would stall or race the loop: fall back to 1.
    velAct = GetPref(PrefsKeys::velocidadBolas);
    if (!VelocidadValida(velAct)) {
        engine::Log().warn("Stored ball speed {} is not usable; playing at 1x", velAct);
        velAct = 1.0f;
    }
    MostrarVelocidad();

    // 3.
    if (m_modo == eModoMesa::SinglePlayer) {
        singlePlayer = true;
        numBolas = bolasPartida = numBolasSinglePlayer;
    }
    // 4.
    ActualizarContador(0.0f);
    // 5.
    bingo = Bingo{};
    // 6.
    IniciarCartones();
    // 7.
    lPremiosDisponibles = {ePremio::line,    ePremio::column,  ePremio::diagonal,
                           ePremio::corners, ePremio::outline, ePremio::bingo};
    ActualizarIndicadorPremios();
    // 8.
    if (AudioManager::Instance && AudioManager::Instance->musicaJuego)
        AudioManager::Instance->PlayMusic(AudioManager::Instance->musicaJuego, 0.7f);
    // 9.
    if (m_modo != eModoMesa::MiembroOnline) {
        IniciarDrumYBucle();
        if (goVelocidad)
            goVelocidad->SetActive(true);
    } else if (goVelocidad) {
        goVelocidad->SetActive(false);
    }
    // 10. The room and member listeners arrive with the online room; the table is ready for them.
    if (EsMulti())
        engine::Log().info("Online table for room \"{}\"",
                           Ctrl_PartidaOnline::Instance ? Ctrl_PartidaOnline::Instance->sIdPartidaAct : "");
    // 11.
    if (EsSolo()) {
        IniciarBots();
        if (GetPref(PrefsKeys::premios_tuto) == 0) {
            MostrarPopUpPremios(true);
            SetPref(PrefsKeys::premios_tuto, 1);
        }
    }
    // 12.
    Brevant::CollapsibleBannerManager::Instance().ShowBanner(true, true);
    // 13.
    if (!EsTutorial()) {
        const char* modo = EsSolo()                ? "normal_mode"
                           : m_modo == eModoMesa::CreadorOnline ? "friends_mode_created"
                                                                : "friends_mode_joined";
        EnviarEvento("start_game", {{"cards_number_start", m_numCartones},
                                    {"replay_number_start", gm ? gm->contReplay : 0},
                                    {"game_mode_start", modo}});
    }
    engine::Trace::Emit("table_start", {{"mode", static_cast<int>(m_modo)},
                                        {"cards", m_numCartones},
                                        {"balls", bolasPartida},
                                        {"bots", static_cast<int>(lBots.size())}});
}

void Ctrl_Bingo::Update() {
    if (engine::Input::BackPressed() && AreAllPopUpInactive())
        SetPausa(true);
}

void Ctrl_Bingo::OnDestroy() {
    // The room and member listeners would be stopped here once they exist.
    if (Instance == this)
        Instance = nullptr;
    if (MesaBingo::ObtMesaActual() == this)
        MesaBingo::EstablecerMesaActual(nullptr);
}

// ---------------------------------------------------------------- set-up

void Ctrl_Bingo::IniciarCartones() {
    // 1. Every kind of game charges, the tutorial included; 0 cards charge nothing.
    if (m_numCartones > 0 && GameManager::Instance)
        GameManager::Instance->AddCartones(-m_numCartones);
    // 2.
    for (Ctrl_Carton* c : lCartones)
        if (c)
            c->GetNode().SetActive(false);
    // 3.
    while (static_cast<int32_t>(lCartones.size()) > m_numCartones) {
        if (Ctrl_Carton* c = lCartones.back()) {
            c->GetNode().SetActive(false);
            c->GetNode().Destroy();
        }
        lCartones.pop_back();
    }
    while (static_cast<int32_t>(lGoPosCartones.size()) > m_numCartones) {
        if (engine::Node* pos = lGoPosCartones.back()) {
            pos->SetActive(false);
            pos->Destroy();
        }
        lGoPosCartones.pop_back();
    }
    // 4.
    if (lCartones.size() == 1 && lCartones[0])
        lCartones[0]->GetNode().scale = {1.0f, 1.0f};
    // 5.
    if (!lCartones.empty())
        StartRoutine(MostrarCartones());
}

engine::Routine Ctrl_Bingo::MostrarCartones() {
    const std::vector<Ctrl_Carton*> cartones = lCartones;
    for (Ctrl_Carton* c : cartones) {
        co_await engine::WaitForSeconds(0.3);
        if (c)
            c->GetNode().SetActive(true);
    }
}

void Ctrl_Bingo::IniciarDrumYBucle() {
    bingo.Iniciar(kNumBolas);
    m_bucle = StartRoutine(BucleBolas());
}

engine::Routine Ctrl_Bingo::BucleBolas() {
    m_bucleActivo = true;
    for (;;) {
        if (bolasPartida <= 0 || terminado) {
            m_bucleActivo = false;
            if (singlePlayer)
                FinalDePartida();
            co_return;
        }
        if (autoPlay) {
            co_await engine::WaitForSeconds(fTiempoEntreBolas / 3.0f);
        } else {
            // Speed is read afresh each step, so a change takes effect within one step.
            const int32_t pasos = static_cast<int32_t>(fTiempoEntreBolas);
            for (int32_t i = 0; i < pasos; ++i)
                co_await engine::WaitForSeconds(1.0 / static_cast<double>(velAct));
        }
        if (numPremiosDadosEnBola > 0)
            co_await engine::WaitForSeconds(static_cast<double>(fTiempoPremio) * numPremiosDadosEnBola);
        if (!terminado)
            SacarBola();
    }
}

void Ctrl_Bingo::SacarBola() {
    // 1.
    --bolasPartida;
    if (goTimerInicio)
        goTimerInicio->SetActive(false);
    PlayClip(audio_bola);
    numPremiosDadosEnBola = 0;
    ActualizarContador(0.1f);
    // 2.
    const int32_t num = bingo.SacarBola();
    if (num < 0) {
        engine::Log().error("SacarBola: the drum is empty");
        bolasPartida = 0;
        return;
    }
    engine::Trace::Emit("ball", {{"n", num}, {"left", bolasPartida}});
    // 3.
    MostrarBola(num);
    // 4.
    if (autoPlay)
        AutoJugarBola(num);
    // 5.
    StartRoutine(ComprobarPremioTutorial());
    // 6.
    if (AudioManager::Instance && lAudiosAct && num >= 0 && num < static_cast<int32_t>(lAudiosAct->size()))
        AudioManager::Instance->PlaySoundNumero((*lAudiosAct)[static_cast<size_t>(num)], 1.0f, true);
    if (num > 9)
        StartRoutine(EsperarAudiosNumSeparados(num));
    // 7.
    ComprobarSiCreadorMulti();
    // 8.
    if (EsSolo())
        StartRoutine(EsperarComprobarBots());
}

void Ctrl_Bingo::ComprobarSiCreadorMulti() {
    if (EsCreadorMulti())
        Ctrl_PartidaOnline::ActualizarNumerosSalidos(bingo.lBolasSalidas);
}

void Ctrl_Bingo::ActualizarContador(float segundosGauge) {
    if (numBolasText)
        numBolasText->text = std::to_string(std::max(bolasPartida, 0));
    if (numBolasSliced) {
        const float fill = numBolas > 0 ? std::clamp(static_cast<float>(bolasPartida) / numBolas, 0.0f, 1.0f) : 0.0f;
        if (segundosGauge > 0.0f)
            engine::Tweens::Fill(*numBolasSliced, fill, segundosGauge);
        else
            numBolasSliced->fillAmount = fill;
    }
}

// ---------------------------------------------------------------- speed, pause, popups

void Ctrl_Bingo::ClickVelocidad() {
    EnviarTap("speed_btn");
    if (lVelocidadesDisponibles.empty())
        return;
    const int32_t idx = ObtIndexVelAct();
    const size_t siguiente = idx < 0 ? 0 : (static_cast<size_t>(idx) + 1) % lVelocidadesDisponibles.size();
    SetVelocidad(lVelocidadesDisponibles[siguiente]);
}

int32_t Ctrl_Bingo::ObtIndexVelAct() const {
    for (size_t i = 0; i < lVelocidadesDisponibles.size(); ++i)
        if (lVelocidadesDisponibles[i] == velAct)
            return static_cast<int32_t>(i);
    return -1;
}

void Ctrl_Bingo::SetVelocidad(float vel) {
    if (!VelocidadValida(vel)) {
        engine::Log().warn("SetVelocidad: {} is not a speed; keeping {}", vel, velAct);
        return;
    }
    velAct = vel;
    MostrarVelocidad();
    SetPref(PrefsKeys::velocidadBolas, vel);
    engine::Trace::Emit("speed", {{"speed", vel}});
}

void Ctrl_Bingo::MostrarVelocidad() {
    if (txtVelocidadAct)
        txtVelocidadAct->text = TextoVelocidad(velAct);
}

void Ctrl_Bingo::SetPausa(bool pausa) {
    PlayClick();
    if (puPausa)
        puPausa->SetActive(pausa);
    SetPopUpActive(InGamePopups::Pause, pausa);
    if (EsSolo() || EsCreadorMulti())
        engine::Time::SetTimeScale(pausa ? 0.0f : 1.0f);
    engine::Trace::Emit("pause", {{"on", pausa}});
}

bool Ctrl_Bingo::PopupDeNombre(const std::string& popupName, InGamePopups& out) {
    for (int32_t i = 0; i < kNumInGamePopups; ++i)
        if (popupName == kNombresPopups[i]) {
            out = static_cast<InGamePopups>(i);
            return true;
        }
    return false;
}

void Ctrl_Bingo::SetPopUpActive(const std::string& popupName) {
    InGamePopups p;
    if (PopupDeNombre(popupName, p))
        SetPopUpActive(p, true);
    else
        engine::Log().warn("SetPopUpActive: no popup named \"{}\"", popupName);
}

void Ctrl_Bingo::SetPopUpInactive(const std::string& popupName) {
    InGamePopups p;
    if (PopupDeNombre(popupName, p))
        SetPopUpActive(p, false);
    else
        engine::Log().warn("SetPopUpInactive: no popup named \"{}\"", popupName);
}

void Ctrl_Bingo::SetPopUpActive(InGamePopups popup, bool active) {
    const auto i = static_cast<size_t>(popup);
    if (i < m_popupArray.size())
        m_popupArray[i] = active;
}

bool Ctrl_Bingo::IsPopUpActive(InGamePopups popup) const {
    const auto i = static_cast<size_t>(popup);
    return i < m_popupArray.size() && m_popupArray[i];
}

bool Ctrl_Bingo::AreAllPopUpInactive() const {
    return std::none_of(m_popupArray.begin(), m_popupArray.end(), [](bool b) { return b; });
}

void Ctrl_Bingo::MostrarPopUpPremios(bool mostrar) {
    PlayClick();
    if (goTutoPremios)
        goTutoPremios->SetActive(mostrar);
    SetPopUpActive(InGamePopups::TutoPremios, mostrar);
    if (EsSolo())
        engine::Time::SetTimeScale(mostrar ? 0.0f : 1.0f);
}

void Ctrl_Bingo::MostrarBotonesChat(bool mostrar) {
    EnviarTap("chat_btn");
    if (goBotonesChat)
        goBotonesChat->SetActive(mostrar);
}

void Ctrl_Bingo::ActualizarIndicadorPremios() {
    for (Ctrl_PremioDisponible* ind : lIndicadoresPremios)
        if (ind)
            ind->MarcarDisponible(Contiene(lPremiosDisponibles, ind->premio));
}

// ---------------------------------------------------------------- displays and call-outs

Ctrl_NumeroSalido* Ctrl_Bingo::ObtNumeroSalido() {
    return bolasPooling && pfNumUltimo ? bolasPooling->ObtNumeroSalido(*pfNumUltimo) : nullptr;
}

void Ctrl_Bingo::ActualizarUltimosNumeros() { Ctrl_BolasPooling::ActualizarUltimosNumeros(*this); }

void Ctrl_Bingo::MostrarBola(int32_t num) {
    if (bolasPooling)
        bolasPooling->MostrarBolaEnMesa(*this, num);
    else if (matrizNumerosSalidos)
        matrizNumerosSalidos->MarcarNumeros(num);
}

void Ctrl_Bingo::PrepararAudios() {
    const LanguageCode idioma = GameManager::Instance ? GameManager::Instance->language_ : LanguageCode::EN;
    const char* carpeta = "en";
    switch (idioma) {
    case LanguageCode::ES: lAudiosAct = &lAudios_ES; carpeta = "es"; break;
    case LanguageCode::FR: lAudiosAct = &lAudios_FR; carpeta = "fr"; break;
    case LanguageCode::PT: lAudiosAct = &lAudios_PT; carpeta = "pt"; break;
    case LanguageCode::IT: lAudiosAct = &lAudios_IT; carpeta = "it"; break;
    default: lAudiosAct = &lAudios; break;
    }
    // The builder may hand the lists over; otherwise the chosen one is loaded from the voices.
    engine::Engine* eng = engine::Engine::TryGet();
    if (lAudiosAct->empty() && eng && eng->GetAudioDevice()) {
        for (int32_t n = 0; n <= kNumBolas; ++n)
            lAudiosAct->push_back(eng->GetAudioDevice()->LoadClip("voices/" + std::string(carpeta) + "/" +
                                                                 std::to_string(n) + ".wav"));
    }
}

engine::Routine Ctrl_Bingo::EsperarAudiosNumSeparados(int32_t num) {
    auto tocar = [this](int32_t n) {
        if (AudioManager::Instance && lAudiosAct && n >= 0 && n < static_cast<int32_t>(lAudiosAct->size()))
            AudioManager::Instance->PlaySoundNumero((*lAudiosAct)[static_cast<size_t>(n)], 1.0f, true);
    };
    co_await engine::WaitForSeconds(2.0);
    tocar(num / 10);
    co_await engine::WaitForSeconds(1.0);
    tocar(num % 10);
}

// ---------------------------------------------------------------- cards

void Ctrl_Bingo::AutoJugarBola(int32_t num) {
    for (Ctrl_Carton* c : lCartones)
        if (c)
            c->AutoJugarBola(num);
}

engine::Routine Ctrl_Bingo::CorregirBingos() {
    co_await engine::WaitForSeconds(0.5);
    bool error = false;
    for (Ctrl_Carton* c : lCartones)
        if (c && c->HayAlgunError())
            error = true;
    const std::vector<Ctrl_Carton*> cartones = lCartones;
    for (Ctrl_Carton* c : cartones) {
        if (c && c->GetNode().IsActiveInHierarchy())
            c->StartRoutine(c->Corregir());
        co_await engine::WaitForSeconds(0.25);
    }
    if (!error) {
        SetPopUpActive(InGamePopups::AllCorrect, true);
        if (goAllCorrect)
            goAllCorrect->SetActive(true);
    }
}

// ---------------------------------------------------------------- claims

std::vector<ePremio> Ctrl_Bingo::ObtPremiosCartonesJugador() const {
    std::vector<ePremio> premios;
    for (const Ctrl_Carton* c : lCartones) {
        if (!c)
            continue;
        for (ePremio p : c->CalcularPremios(lPremiosDisponibles))
            if (!Contiene(premios, p))
                premios.push_back(p);
    }
    return premios;
}

void Ctrl_Bingo::ClickBingo() {
    // 1.
    EnviarTap("bingo_btn");
    // The locked button takes no press; this also covers presses made from code.
    if (m_bloqueado) {
        engine::Log().info("ClickBingo: the button is locked");
        return;
    }
    // 2.
    const std::vector<ePremio> premios = ObtPremiosCartonesJugador();
    // 3.
    if (premios.empty()) {
        if (AudioManager::Instance)
            AudioManager::Instance->PlayWrong();
        ++noPremiosCastigos;
        if (goNoPremio)
            goNoPremio->SetActive(true);
        if (animBingo)
            animBingo->SetTrigger("wrong");
        engine::Trace::Emit("claim", {{"ok", false}, {"prizes", nlohmann::json::array()}});
        StartRoutine(BloqueoBingo());
        EnviarEvento("bingo_tap", {{"bingo_OK", "false"}, {"bingo_type", "none"}});
        return;
    }
    // 4.
    const std::vector<ePremio> ordenados = OrdenarPremios(premios);
    PlayClick();
    if (animBingo)
        animBingo->SetTrigger("click");
    engine::Trace::Emit("claim", {{"ok", true}, {"prizes", NombresPremios(ordenados)}});
    for (ePremio p : ordenados) {
        MarcarPremio(p);
        EnviarEvento("bingo_tap", {{"bingo_OK", "true"}, {"bingo_type", ObtNombrePremio(p)}});
        if (EsMulti()) {
            CantarPremio(p);
        } else if (EsSolo()) {
            const PremioCantado registro = ObtPremioCantadoJugador();
            StartRoutine(EsperarMostrarPremioGanadoMulti(registro, p));
            ++numPremiosDadosEnBola;
            ObtExpCartonsPremio(p);
            QuitarPremio(p, registro.at("usuarioId"));
        }
        // Tutorial: highlighted only; the prize stays available.
    }
}

PremioCantado Ctrl_Bingo::ObtPremioCantadoJugador() const {
    return {{"usuarioId", Ctrl_PartidaOnline::ObtIdUsuario()},
            {"usuarioNombre", GetPref(PrefsKeys::nombre, PrefsKeys::kNombreSinNombre)}};
}

std::vector<ePremio> Ctrl_Bingo::OrdenarPremios(const std::vector<ePremio>& lPremios2) {
    std::vector<ePremio> ordenada;
    for (ePremio p : lPremios2)
        MeterOrdenado(ordenada, p);
    return ordenada;
}

void Ctrl_Bingo::MeterOrdenado(std::vector<ePremio>& lOrdenada, ePremio premio) {
    auto it = std::find_if(lOrdenada.begin(), lOrdenada.end(), [premio](ePremio e) {
        return static_cast<int32_t>(e) > static_cast<int32_t>(premio);
    });
    lOrdenada.insert(it, premio);
}

void Ctrl_Bingo::MarcarPremio(ePremio premio) {
    for (Ctrl_Carton* c : lCartones)
        if (c)
            c->MarcarPremio(premio);
}

void Ctrl_Bingo::ObtExpCartonsPremio(ePremio premio) {
    const auto i = static_cast<size_t>(premio);
    if (i < aPremiosCartones.size()) {
        cartonesGanados += aPremiosCartones[i];
        expGanada += aPremiosExperiencia[i];
    }
    if (primerPremio)
        cartonesGanados += catonesExtra1;
    lPremiosGanadosPlayer.push_back(premio);
}

void Ctrl_Bingo::QuitarPremio(ePremio premio, const std::string& idUsuario) {
    auto it = std::find(lPremiosDisponibles.begin(), lPremiosDisponibles.end(), premio);
    if (it == lPremiosDisponibles.end())
        return; // already taken: a prize is awarded once, to its first winner
    for (Ctrl_PremioDisponible* ind : lIndicadoresPremios)
        if (ind && ind->premio == premio)
            ind->SetGanador(idUsuario);
    lPremiosDisponibles.erase(it);
    engine::Trace::Emit("prize", {{"prize", ObtNombrePremio(premio)}, {"winner", idUsuario.empty() ? "player" : idUsuario}});
    if (premio == ePremio::bingo)
        StartRoutine(EsperarYTerminar());
}

void Ctrl_Bingo::QuitarPremio(ePremio premio, const std::shared_ptr<Ctrl_BotGame>& bot) {
    if (!bot)
        return;
    auto it = std::find(lPremiosDisponibles.begin(), lPremiosDisponibles.end(), premio);
    if (it == lPremiosDisponibles.end())
        return;
    for (Ctrl_PremioDisponible* ind : lIndicadoresPremios)
        if (ind && ind->premio == premio)
            ind->SetGanadorBot(*bot);
    lPremiosDisponibles.erase(it);
    engine::Trace::Emit("prize", {{"prize", ObtNombrePremio(premio)},
                                  {"winner", "bot:" + (bot->datosBot ? bot->datosBot->sNombre : std::string())}});
    if (premio == ePremio::bingo)
        StartRoutine(EsperarYTerminar());
}

engine::Routine Ctrl_Bingo::EsperarMostrarPremioGanadoMulti(PremioCantado premio_cantado, ePremio premioAct) {
    if (EsMulti())
        ApuntarPremioMulti(premio_cantado, premioAct);
    const int32_t k = numPremiosDadosEnBola;
    engine::Log().info(">>>EsperarMostrarPremioGanadoMulti {}  -->{}", ObtNombrePremio(premioAct), k);
    // Even the first banner of a ball waits for the next frame, after the claim has paid its
    // rewards: the first-prize bonus depends on no banner having been shown yet.
    co_await engine::WaitForSeconds(static_cast<double>(fTiempoPremio) * k);
    MostrarPremioGanadoMulti(premio_cantado, premioAct);
}

void Ctrl_Bingo::ApuntarPremioMulti(const PremioCantado& premio_cantado, ePremio premioAct) {
    auto id = premio_cantado.find("usuarioId");
    if (id == premio_cantado.end())
        return;
    for (size_t i = 0; i < lUsuariosMultiplayer.size() && i < lListasPremios.size(); ++i)
        if (lUsuariosMultiplayer[i].idUsuario == id->second)
            lListasPremios[i].push_back(premioAct);
}

void Ctrl_Bingo::MostrarPremioGanadoMulti(const PremioCantado& premio_cantado, ePremio premioAct) {
    engine::Log().info(">>>MostrarPremioGanadoMulti {}", ObtNombrePremio(premioAct));
    if (premioGanado)
        premioGanado->MostrarPremio(premio_cantado, premioAct);
    primerPremio = false;
    // The banner stops the loop for the full card; kept here too for a table without one.
    if (premioAct == ePremio::bingo)
        terminado = true;
    engine::Trace::Emit("banner", {{"prize", ObtNombrePremio(premioAct)}});
}

void Ctrl_Bingo::CantarPremio(ePremio premio) {
    // The claim transaction on the room document arrives with the online room: no room, no
    // credit, as for a claim that fails.
    engine::Log().info(">>CantarPremio {}", ObtNombrePremio(premio));
    engine::Log().info(">>>>Sorry! Cantado error: no room");
}

engine::Routine Ctrl_Bingo::BloqueoBingo() {
    m_bloqueado = true;
    const int32_t n = noPremiosCastigos;
    engine::Trace::Emit("lock", {{"seconds", 4.5 + 3.0 * n}});
    co_await engine::WaitForSeconds(0.5);
    if (btnBingo)
        btnBingo->interactable = false;
    if (imgBingo)
        imgBingo->color = colorBingoDesactivado;
    if (cgBingo)
        cgBingo->alpha = 0.4f;
    if (goTxtBingo)
        goTxtBingo->SetActive(false);
    int32_t cuenta = 3 * n;
    if (txtBingoCuentaAtras) {
        txtBingoCuentaAtras->GetNode().SetActive(true);
        txtBingoCuentaAtras->text = std::to_string(cuenta);
    }
    co_await engine::WaitForSeconds(3.0);
    if (goNoPremio)
        if (auto* anim = goNoPremio->GetComponent<engine::Animator>())
            anim->SetTrigger("out");
    co_await engine::WaitForSeconds(1.0);
    if (goNoPremio)
        goNoPremio->SetActive(false);
    for (int32_t i = 0; i < 3 * n; ++i) {
        co_await engine::WaitForSeconds(1.0);
        --cuenta;
        if (txtBingoCuentaAtras)
            txtBingoCuentaAtras->text = std::to_string(cuenta);
    }
    if (btnBingo)
        btnBingo->interactable = true;
    if (imgBingo)
        imgBingo->color = colorBingoActivado;
    if (cgBingo)
        cgBingo->alpha = 1.0f;
    if (goTxtBingo)
        goTxtBingo->SetActive(true);
    if (txtBingoCuentaAtras)
        txtBingoCuentaAtras->GetNode().SetActive(false);
    m_bloqueado = false;
}

engine::Routine Ctrl_Bingo::ComprobarPremioTutorial() {
    if (!EsSolo() || GetPref(PrefsKeys::tuto_bingo) != 0)
        co_return;
    co_await engine::WaitForSeconds(3.0);
    // Every draw starts a check: only the first that finds a prize shows the hint.
    if (GetPref(PrefsKeys::tuto_bingo) != 0 || ObtPremiosCartonesJugador().empty())
        co_return;
    SetPref(PrefsKeys::tuto_bingo, 1);
    if (goPressBingo)
        goPressBingo->SetActive(true);
    engine::Time::SetTimeScale(0.0f);
    engine::Trace::Emit("hint", {});
}

void Ctrl_Bingo::ClickTutoPressBingo() {
    if (goPressBingo)
        goPressBingo->SetActive(false);
    ClickBingo();
    engine::Time::SetTimeScale(1.0f);
}

// ---------------------------------------------------------------- bots

void Ctrl_Bingo::IniciarBots() {
    lBots.clear();
    if (!GameManager::Instance)
        return;
    for (const std::shared_ptr<DatosBot>& datos : GameManager::Instance->lBotsPartidaAct) {
        auto bot = std::make_shared<Ctrl_BotGame>();
        bot->IniciarBot(datos);
        lBots.push_back(std::move(bot));
    }
}

engine::Routine Ctrl_Bingo::EsperarComprobarBots() {
    co_await engine::WaitForSeconds(static_cast<double>(engine::Random::Range(2, 4)));
    ComprobarPremiosBots();
}

void Ctrl_Bingo::ComprobarPremiosBots() {
    const auto bots = lBots;
    for (const auto& bot : bots)
        ComprobarPremiosBot(bot);
}

void Ctrl_Bingo::ComprobarPremiosBot(const std::shared_ptr<Ctrl_BotGame>& bot) {
    if (!bot || !bot->DecideMirar())
        return;
    for (ePremio p : bot->CalcularPremios(lPremiosDisponibles, *this)) {
        const int32_t k = numPremiosDadosEnBola;
        StartRoutine(EsperarBotGanaPremio(bot, p, k));
        QuitarPremio(p, bot);
        ++numPremiosDadosEnBola;
    }
}

engine::Routine Ctrl_Bingo::EsperarBotGanaPremio(std::shared_ptr<Ctrl_BotGame> bot, ePremio premio, int32_t k) {
    co_await engine::WaitForSeconds(static_cast<double>(fTiempoPremio) * k);
    BotGanaPremio(bot, premio);
}

void Ctrl_Bingo::BotGanaPremio(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio) {
    if (!bot)
        return;
    if (premioGanado)
        premioGanado->MostrarPremioBot(*bot, premio);
    bot->lPremios.push_back(premio);
    primerPremio = false;
    if (premio == ePremio::bingo)
        terminado = true;
    engine::Trace::Emit("banner", {{"prize", ObtNombrePremio(premio)}});
}

// ---------------------------------------------------------------- ends of a game

void Ctrl_Bingo::FinalDePartida() {
    if (numBolasText)
        numBolasText->text = "0";
    if (extraballsPlayed != 0 || !Brevant::AdsManager::Instance().IsRewardedAdLoaded()) {
        StartRoutine(EsperarYTerminar());
        return;
    }
    SetPopUpActive(InGamePopups::FinPartidaSolo, true);
    engine::Trace::Emit("extra_balls_offer", {});
    if (finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = finPartidaSinglePlayer;
        cg->GetNode().SetActive(true);
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 1.0f, 1.0f).Delay(1.0f);
        if (finPartidaSinglePlayerTransform) {
            engine::Node& panel = *finPartidaSinglePlayerTransform;
            const engine::NodeRef ref = cg->GetNode().Ref();
            engine::Tweens::Move(panel, {panel.position.x, -20.0f}, 1.0f).Delay(1.0f).OnComplete([ref, cg] {
                if (ref.Get()) {
                    cg->interactable = true;
                    cg->blocksRaycasts = true;
                }
            });
        }
    }
}

engine::Routine Ctrl_Bingo::EsperarYTerminar() {
    if (m_terminando)
        co_return;
    m_terminando = true;
    const double espera = static_cast<double>(fTiempoPremio) * numPremiosDadosEnBola + 0.7;
    co_await engine::WaitForSeconds(espera);
    m_resultadosMostrados = true;
    engine::Trace::Emit("game_end", {{"cards_won", cartonesGanados}, {"exp_won", expGanada}});
    finished.Emit(GameResult{cartonesGanados, expGanada});
    Brevant::CollapsibleBannerManager::Instance().DestroyBanner();
}

void Ctrl_Bingo::AnswerSinglePlayer(bool answer) {
    if (answer) {
        if (playExtraBallButton)
            playExtraBallButton->SetActive(false);
        extraballsPlayed = 1;
        const engine::NodeRef ref = GetNode().Ref();
        Brevant::AdsManager::Instance().ShowRewarded([ref, this] {
            if (ref.Get())
                PlayExtraBalls();
        });
        return;
    }
    if (finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = finPartidaSinglePlayer;
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 0.0f, 1.0f);
        if (finPartidaSinglePlayerTransform) {
            engine::Node& panel = *finPartidaSinglePlayerTransform;
            const engine::NodeRef ref = GetNode().Ref();
            engine::Tweens::Move(panel, {panel.position.x, 600.0f}, 1.0f).OnComplete([ref, this] {
                if (ref.Get())
                    SetPopUpActive(InGamePopups::FinPartidaSolo, false);
            });
        } else {
            SetPopUpActive(InGamePopups::FinPartidaSolo, false);
        }
    } else {
        SetPopUpActive(InGamePopups::FinPartidaSolo, false);
    }
    StartRoutine(EsperarYTerminar());
}

void Ctrl_Bingo::PlayExtraBalls() {
    if (extraballsPlayed != 1)
        return;
    extraballsPlayed = -1;
    if (finPartidaSinglePlayer) {
        engine::CanvasGroup* cg = finPartidaSinglePlayer;
        cg->interactable = false;
        cg->blocksRaycasts = false;
        engine::Tweens::Fade(*cg, 0.0f, 1.0f);
    }
    if (finPartidaSinglePlayerTransform)
        engine::Tweens::Move(*finPartidaSinglePlayerTransform, {finPartidaSinglePlayerTransform->position.x, 600.0f},
                             1.0f);
    SetPopUpActive(InGamePopups::FinPartidaSolo, false);
    bolasPartida += extraballs;
    ActualizarContador(0.1f);
    m_bucle = StartRoutine(BucleBolas());
}

void Ctrl_Bingo::ClickBack() {
    EnviarTap("back_btn");
    PlayClick();
    if (EsMulti())
        Ctrl_PartidaOnline::SalirPartida();
    engine::Time::SetTimeScale(1.0f);
    Brevant::CollapsibleBannerManager::Instance().DestroyBanner();
    Brevant::AdsManager::Instance().ShowInterstitialAd();
    engine::Trace::Emit("leave_table", {});
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("Menu");
    else
        engine::Log().warn("ClickBack: no GameManager to change the scene");
}

void Ctrl_Bingo::ActualizarBolasOnline() {
    if (bingo.lBolasSalidas.empty())
        return;
    const int32_t num = bingo.lBolasSalidas.front();
    if (num == ultimoNumOnline)
        return;
    ultimoNumOnline = num;
    if (goTimerInicio)
        goTimerInicio->SetActive(false);
    PlayClip(audio_bola);
    numPremiosDadosEnBola = 0;
    MostrarBola(num);
    if (autoPlay)
        AutoJugarBola(num);
    if (AudioManager::Instance && lAudiosAct && num < static_cast<int32_t>(lAudiosAct->size()))
        AudioManager::Instance->PlaySoundNumero((*lAudiosAct)[static_cast<size_t>(num)], 1.0f, true);
    if (num > 9)
        StartRoutine(EsperarAudiosNumSeparados(num));
}
