/*
 * Drives the lobby from entry to game start or departure. Start opens the room listener; its first
 * usable snapshot opens the member listener, whose changes add, update and remove rows. The
 * creator refreshes the room at intervals while the other players watch for those refreshes to
 * stop. Departures with a notice go through TerminarConAviso, and m_hostLeft and m_saliendo make
 * sure that the lobby is left only once.
 */
#include "online/Ctrl_Sala.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "online/Ctrl_FilaSala.h"
#include "services/EventManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "social/Amigos.h"

#include <algorithm>
#include <chrono>

Ctrl_Sala* Ctrl_Sala::Instance = nullptr;

namespace {
constexpr const char* kPantalla = "room_screen";

void EnviarTap(const char* boton) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("button_tap", {{"button_name", boton}, {"screen_name", kPantalla}});
}

void PlayClick() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

void Activar(engine::CanvasGroup* grupo, bool activo, float alphaApagado) {
    if (!grupo)
        return;
    grupo->alpha = activo ? 1.0f : alphaApagado;
    grupo->interactable = activo;
    if (auto* b = grupo->GetNode().GetComponent<engine::Button>())
        b->interactable = activo;
}

// Without a GameManager the player counts as the creator.
bool EsCreador() { return !GameManager::Instance || GameManager::Instance->tipoUsuario == eTipo_usuario::creador; }

// Seconds since the room's last refresh by its creator, by this device's clock; nothing when the
// field is missing.
std::optional<double> SegundosDesdeRefresco(const cloud::Map& dSala) {
    auto it = dSala.find("ultima_actualizacion");
    if (it == dSala.end() || !it->second.IsTimestamp())
        return std::nullopt;
    using namespace std::chrono;
    const int64_t ahora = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ahora - it->second.AsTimestamp().micros) / 1e6;
}
} // namespace

// The handler is a function-local static, created on the first call and shared by every lobby, so
// it can be set before a lobby exists and outlives each one.
std::function<void(const std::string&)>& Ctrl_Sala::CompartirHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

void Ctrl_Sala::Start() {
    // 1.
    Instance = this;
    lCtrlUsuarios.clear();
    Ctrl_FilaSala::usuarioLocal = nullptr;
    const std::string codigo = Ctrl_PartidaOnline::Instance ? Ctrl_PartidaOnline::Instance->sIdPartidaAct : "";
    if (txtIdSala)
        txtIdSala->text = codigo;
    // 2.
    const engine::NodeRef ref = GetNode().Ref();
    if (!EsCreador()) {
        Ctrl_PartidaOnline::AddUsuarioSala([this, ref](bool ok) {
            if (!ref.Get() || ok)
                return;
            // Refused (a full room): the player hears why and goes back to the menu.
            Ctrl_PartidaOnline::Aviso().Emit("room_refused");
            TerminarConAviso(hoSalaLlena, "room_refused", "refused");
        });
        if (goBotIniciar)
            goBotIniciar->GetNode().SetActive(false);
        if (goBotReady)
            goBotReady->GetNode().SetActive(true);
        if (goBotCompartir)
            goBotCompartir->SetActive(false);
        MostrarCompartir(false);
    } else {
        MostrarCompartir(true);
        if (goBotIniciar)
            goBotIniciar->GetNode().SetActive(true);
        if (goBotReady)
            goBotReady->GetNode().SetActive(false);
        StartRoutine(Latido());
    }
    ActualizarBotonIniciar();
    // 3.
    m_ultimoRefresco = engine::Time::realtimeSinceStartup();
    // Without a code there is no room to listen to, so the notice appears at once and neither
    // listener nor watch starts.
    if (codigo.empty()) {
        MostrarHostLeft("no room");
    } else {
        m_listener = Ctrl_PartidaOnline::ListenSala(codigo, [this, ref](const std::optional<cloud::Map>& dSala) {
            if (ref.Get())
                ActualizarSala(dSala);
        });
        if (!EsCreador())
            StartRoutine(VigilarRefresco());
    }
    // 4.
    ActualizarCartones();
}

void Ctrl_Sala::OnDestroy() {
    m_listener.Parar();
    m_usuariosListener.Parar();
    if (Instance == this)
        Instance = nullptr;
}

// Every readable snapshot renews m_ultimoRefresco, whatever changed in the room. An unreadable one
// does not, so a room that sends nothing else still runs into the limit of VigilarRefresco.
void Ctrl_Sala::ActualizarSala(const std::optional<cloud::Map>& dSala) {
    if (m_saliendo)
        return;
    if (!dSala) {
        engine::Log().info("NO EXISTE");
        MostrarHostLeft("room deleted");
        return;
    }
    engine::Log().debug(">>ActualizarSala");
    auto leida = Sala::Desde(*dSala);
    if (!leida) {
        engine::Log().warn("Room snapshot is not readable; skipped");
        return;
    }
    // The first snapshot of a room whose creator stopped long ago is already a departure.
    if (!listeningPLayers && !EsCreador())
        if (auto s = SegundosDesdeRefresco(*dSala); s && *s > kSegundosSinRefrescoHostLeft) {
            MostrarHostLeft("stale room");
            return;
        }
    m_ultimoRefresco = engine::Time::realtimeSinceStartup();
    sala = *leida;
    sala.ImprmirInfo();
    if (txtIdSala)
        txtIdSala->text = sala.id;
    // The members are listened to only now because AddFila compares each of them with
    // sala.id_creador, which the first snapshot brings. The flag keeps later snapshots from
    // opening a second listener.
    if (!listeningPLayers) {
        listeningPLayers = true;
        const engine::NodeRef ref = GetNode().Ref();
        m_usuariosListener = Ctrl_PartidaOnline::ListenUsuarios(sala.id, [this, ref](const SnapshotUsuarios& s) {
            if (ref.Get())
                ActualizarUsuarios(s);
        });
    }
    // The start reaches every player through this field, the creator included. With m_saliendo
    // set, ClickSalirSala returns early, so SalirPartida is not called on the way into the game.
    if (sala.iniciado) {
        m_listener.Parar();
        m_usuariosListener.Parar();
        m_saliendo = true;
        if (GameManager::Instance) {
            GameManager::Instance->tipoPartida = eTipo_partida::multi;
            GameManager::Instance->CambiarEscena("Juego2");
        }
    }
}

void Ctrl_Sala::ActualizarUsuarios(const SnapshotUsuarios& s) {
    if (m_saliendo)
        return;
    for (const CambioUsuario& c : s.cambios) {
        switch (c.tipo) {
        case CambioUsuario::Tipo::added: AddFila(c.usuario); break;
        case CambioUsuario::Tipo::modified:
            if (Ctrl_FilaSala* fila = BuscarFila(c.usuario.idUsuario)) {
                if (c.usuario.idUsuario != Ctrl_PartidaOnline::ObtIdUsuario()) {
                    // With 3 chats already passed on and 5 in the record, desde is 3 and the panel
                    // gets the chats from position 3 on. If the list has shrunk to 2, desde is 2
                    // and nothing is sent. The own chats are not sent.
                    const int32_t desde =
                        std::min(fila->usuario.chatsPublicados, static_cast<int32_t>(c.usuario.lIdsChats.size()));
                    if (desde < static_cast<int32_t>(c.usuario.lIdsChats.size()))
                        chatsNuevos.Emit(c.usuario, desde);
                }
                fila->ActualizarDatos(c.usuario);
                // ActualizarDatos keeps the old count on purpose, so the new one is set after it;
                // otherwise the same chats would be sent again with the next change.
                fila->usuario.chatsPublicados = static_cast<int32_t>(c.usuario.lIdsChats.size());
            } else {
                // A change for a member without a row is treated as an entry.
                AddFila(c.usuario);
            }
            break;
        case CambioUsuario::Tipo::removed: QuitarFila(c.usuario); break;
        }
    }
    // The leader has no ready mark to set and always counts as ready: a leader, one ready member
    // and one waiting member give 2.
    int32_t listos = 0;
    for (const Ctrl_FilaSala* f : lCtrlUsuarios)
        listos += f->usuario.ready || f->EsLider() ? 1 : 0;
    engine::Trace::Emit("lobby", {{"players", static_cast<int>(lCtrlUsuarios.size())}, {"ready", listos}});
}

Ctrl_FilaSala* Ctrl_Sala::BuscarFila(const std::string& idUsuario) const {
    for (Ctrl_FilaSala* f : lCtrlUsuarios)
        if (f->usuario.idUsuario == idUsuario)
            return f;
    return nullptr;
}

// Iniciar needs sala.id_creador to mark the leader, and on the own row it also sets usuarioLocal.
// The chat count starts at the size of the member's list, so chats written before the row appeared
// are not reported as new.
void Ctrl_Sala::AddFila(const Usuario& usuario) {
    // A member who enters again gets a new row at the end.
    if (BuscarFila(usuario.idUsuario))
        QuitarFila(usuario);
    if (!pfUsuarioSala || !vlUsuarios)
        return;
    Ctrl_FilaSala& fila = pfUsuarioSala(vlUsuarios->GetNode());
    Usuario u = usuario;
    u.chatsPublicados = static_cast<int32_t>(u.lIdsChats.size());
    fila.Iniciar(u, sala.id_creador == u.idUsuario);
    fila.sala = this;
    lCtrlUsuarios.push_back(&fila);
    if (u.idUsuario != Ctrl_PartidaOnline::ObtIdUsuario()) {
        Amigos::AddIdAmigo(u.idUsuario);
    } else if (m_cartonesPendientes > 0) {
        // The popup was answered before this row arrived: its choice applies now.
        fila.IniciarCartones(m_cartonesPendientes);
        m_cartonesPendientes = 0;
    }
    ActualizarBotonIniciar();
    // Six rows leave fitContent off; the seventh turns it on.
    vlUsuarios->fitContent = lCtrlUsuarios.size() > kFilasSinAjuste;
    if (AudioManager::Instance && AudioManager::Instance->audioAddPlayer)
        AudioManager::Instance->PlaySound(AudioManager::Instance->audioAddPlayer, true);
}

// Finds the row by user id alone and does nothing when there is none. The pointer leaves the list
// before the node is destroyed, so no later loop meets a dead row.
void Ctrl_Sala::QuitarFila(const Usuario& u) {
    auto it = std::find_if(lCtrlUsuarios.begin(), lCtrlUsuarios.end(),
                           [&u](const Ctrl_FilaSala* f) { return f->usuario.idUsuario == u.idUsuario; });
    if (it == lCtrlUsuarios.end())
        return;
    Ctrl_FilaSala* fila = *it;
    lCtrlUsuarios.erase(it);
    // Cleared here without waiting for the row's OnDestroy, so a card choice made in between is
    // kept as pending instead of going to a row on its way out.
    if (Ctrl_FilaSala::usuarioLocal == fila)
        Ctrl_FilaSala::usuarioLocal = nullptr;
    fila->GetNode().SetActive(false);
    fila->GetNode().Destroy();
    ActualizarBotonIniciar();
    if (vlUsuarios)
        vlUsuarios->fitContent = lCtrlUsuarios.size() > kFilasSinAjuste;
    if (AudioManager::Instance && AudioManager::Instance->audioRemovePlayer)
        AudioManager::Instance->PlaySound(AudioManager::Instance->audioRemovePlayer, true);
}

// One row alone keeps the start button dimmed; the second makes it usable.
void Ctrl_Sala::ActualizarBotonIniciar() { Activar(goBotIniciar, lCtrlUsuarios.size() > 1, 0.5f); }

// The row limits the choice to the wallet and writes the result back to GameManager. Without a row
// the raw number waits in m_cartonesPendientes, where 0 means none, and AddFila passes it through
// the same limit.
void Ctrl_Sala::IniciarCartonesLocal(int32_t n) {
    if (GameManager::Instance)
        GameManager::Instance->numCartones = n;
    if (Ctrl_FilaSala::usuarioLocal)
        Ctrl_FilaSala::usuarioLocal->IniciarCartones(n);
    else
        m_cartonesPendientes = n;
}

void Ctrl_Sala::ClickIniciar() {
    PlayClick();
    // Repeats the conditions of the button, so a call from elsewhere cannot start a game with one
    // player. The scene does not change here but in ActualizarSala, once the room reports the
    // start.
    if (!EsCreador() || lCtrlUsuarios.size() <= 1)
        return;
    Ctrl_PartidaOnline::IniciarPartida();
}

// Works in one direction: the button is switched off after the press, and nothing in this class
// switches it on again. The marks on the row change when the member record comes back.
void Ctrl_Sala::ClickReady() {
    EnviarTap("ready_btn");
    PlayClick();
    Ctrl_PartidaOnline::ActualizarReady(true);
    Activar(goBotReady, false, 0.3f);
}

void Ctrl_Sala::ClickSalirSala() {
    if (m_saliendo)
        return;
    EnviarTap("exit_btn");
    PlayClick();
    Salir();
}

// The flag and the stopped listeners come before SalirPartida, so changes caused by leaving are
// not taken for a departure of the host.
void Ctrl_Sala::Salir() {
    m_saliendo = true;
    m_listener.Parar();
    m_usuariosListener.Parar();
    Ctrl_PartidaOnline::SalirPartida();
    engine::Trace::Emit("leave_room", {});
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("Menu");
}

void Ctrl_Sala::ClickCompartir() {
    EnviarTap("share_btn");
    PlayClick();
    // sala.id is empty until the first readable snapshot; until then the code of the current room
    // is shared.
    const std::string codigo =
        sala.id.empty() && Ctrl_PartidaOnline::Instance ? Ctrl_PartidaOnline::Instance->sIdPartidaAct : sala.id;
    if (auto& compartir = CompartirHandler())
        compartir(codigo);
    else
        engine::Log().info("Share room {}", codigo);
}

void Ctrl_Sala::MostrarCompartir(bool mostrar) {
    if (compartirPU)
        compartirPU->SetActive(mostrar);
}

void Ctrl_Sala::ActualizarCartones() {
    if (txtNumCartones && GameManager::Instance)
        txtNumCartones->text = std::to_string(GameManager::Instance->ObtNumCartones());
}

void Ctrl_Sala::MostrarHostLeft(const char* motivo) { TerminarConAviso(hoHostLeft, "host_left", motivo); }

// The first reason wins, and later ones are ignored. m_hostLeft is set for a refused entry too, so
// it stands for any ending with a notice. m_saliendo stays false here, because ClickSalirSala
// would otherwise refuse to leave when the wait is over.
void Ctrl_Sala::TerminarConAviso(engine::Node* aviso, const char* evento, const char* motivo) {
    if (m_hostLeft || m_saliendo)
        return;
    m_hostLeft = true;
    m_listener.Parar();
    m_usuariosListener.Parar();
    engine::Log().info("Leaving the room: {} ({})", evento, motivo);
    engine::Trace::Emit(evento, {{"reason", motivo}});
    if (aviso)
        aviso->SetActive(true);
    StartRoutine(EsperarSalir());
}

engine::Routine Ctrl_Sala::EsperarSalir() {
    co_await engine::WaitForSecondsRealtime(kSegundosAvisoHostLeft);
    // If the player pressed exit during the wait, m_saliendo is already set and this call does
    // nothing.
    ClickSalirSala();
}

// With a beat every 100 seconds and a limit of 250, one lost beat is tolerated: if the one at 100
// fails, the one at 200 still arrives in time.
engine::Routine Ctrl_Sala::Latido() {
    for (;;) {
        co_await engine::WaitForSecondsRealtime(kSegundosLatido);
        Ctrl_PartidaOnline::ActualizarSalaUltimaActualizacion();
    }
}

// Checks once a second, so the notice comes about 250 to 251 seconds after the last snapshot. If
// the player leaves during a wait, TerminarConAviso ignores the late call.
engine::Routine Ctrl_Sala::VigilarRefresco() {
    while (!m_hostLeft && !m_saliendo) {
        co_await engine::WaitForSecondsRealtime(1.0);
        if (engine::Time::realtimeSinceStartup() - m_ultimoRefresco >= kSegundosSinRefrescoHostLeft) {
            MostrarHostLeft("not refreshed");
            co_return;
        }
    }
}
