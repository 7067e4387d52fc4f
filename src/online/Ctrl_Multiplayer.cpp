/*
 * Runs the panel from which a player creates an online room or enters one by code, link, friend
 * entry or replay. Codes from a link or a friend entry are put in the text field and go through
 * ClickUnirse, which checks the room, then its free places, and ends in SalaEstado. Creation and
 * replay go straight to Ctrl_PartidaOnline. The attempts share m_ocupado, so one runs at a time,
 * and their callbacks hold a weak reference to m_vivo so that an answer arriving after the panel
 * is destroyed is dropped.
 */
#include "online/Ctrl_Multiplayer.h"

#include "cloud/client/Client.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/TextInput.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "online/Ctrl_AmigoJugando.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "services/EventManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "social/Amigos.h"

#include <algorithm>

Ctrl_Multiplayer* Ctrl_Multiplayer::Instance = nullptr;

namespace {

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick(1.0f);
}

void DestruirHijos(engine::Node* padre) {
    if (!padre)
        return;
    // A child already marked for destruction can still be in the list; the check keeps Destroy
    // from being called on it again.
    for (std::size_t i = 0; i < padre->ChildCount(); ++i)
        if (engine::Node* n = padre->ChildAt(i); !n->IsPendingDestroy())
            n->Destroy();
}

std::string Traduccion(const std::string& codigo) {
    return GameManager::Instance ? GameManager::Instance->ObtTraduccion(codigo) : codigo;
}

} // namespace

// The listener stays registered while the panel is closed, so it checks that the panel is active
// before showing a text.
void Ctrl_Multiplayer::Start() {
    Instance = this;
    if (GameManager::Instance)
        GameManager::Instance->tipoPartida = eTipo_partida::multi;
    // Messages of the room object (a creation that failed, a full room) show here.
    Listen(Ctrl_PartidaOnline::Aviso(), [this](const std::string& texto) {
        if (GetNode().IsActiveInHierarchy())
            MostrarMensaje(texto);
    });
}

// Each opening handles at most one handed-over code. A replay code goes first, and a link code
// that waits with it stays in sIdLink for a later opening. The friends' rooms are asked for again
// every time.
void Ctrl_Multiplayer::OnEnable() {
    Instance = this;
    // Update ignores a back press in this frame, so a press that belongs to the previous screen
    // cannot close the panel as it opens.
    m_frameAbierto = engine::Time::frameCount();
    if (GameManager::Instance)
        GameManager::Instance->tipoPartida = eTipo_partida::multi;
    if (goNoId)
        goNoId->SetActive(false);
    // The physical keyboard types into the code field while the panel is open.
    if (txtInputIdSala)
        txtInputIdSala->Focus();
    if (!sIdReplay.empty()) {
        CrearOUnirseSala(sIdReplay);
    } else if (!sIdLink.empty()) {
        if (txtInputIdSala)
            txtInputIdSala->SetText(sIdLink);
        sIdLink.clear();
        // ClickUnirse takes no code as an argument and reads the text field, so the field has to
        // be filled before this call.
        ClickUnirse("link");
    }
    BuscarPartidasAmigos();
}

void Ctrl_Multiplayer::OnDisable() {
    if (txtInputIdSala)
        txtInputIdSala->Unfocus();
}

void Ctrl_Multiplayer::OnDestroy() {
    // Answers still on their way find the panel gone.
    m_vivo.reset();
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_Multiplayer::Update() {
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameAbierto)
        ClickCerrar();
}

// Sets the flag that the attempts test and shows the same state on both buttons. Every path that
// ends an attempt has to call it with false, or the panel keeps refusing new ones.
void Ctrl_Multiplayer::Ocupado(bool ocupado) {
    m_ocupado = ocupado;
    for (engine::Node* n : {goCrear, goUnirse}) {
        if (!n)
            continue;
        if (auto* b = n->GetComponent<engine::Button>())
            b->interactable = !ocupado;
        if (auto* g = n->GetComponent<engine::CanvasGroup>())
            g->alpha = ocupado ? 0.5f : 1.0f;
    }
}

void Ctrl_Multiplayer::ClickCrear() {
    engine::Log().info(">>Click crear");
    if (m_ocupado)
        return;
    if (GameManager::Instance)
        GameManager::Instance->tipoUsuario = eTipo_usuario::creador;
    // Goes before the request: if the callback ran at once, setting the flag afterwards would
    // leave the panel busy for good.
    Ocupado(true);
    std::weak_ptr<int> vivo = m_vivo;
    // Success changes the scene; a failure says why through the room object's message.
    Ctrl_PartidaOnline::IntentarBorrarPartidasAnteriores({}, [this, vivo](eResultadoCreacion) {
        if (!vivo.expired())
            Ocupado(false);
    });
    Click();
}

void Ctrl_Multiplayer::ClickUnirseBoton() { ClickUnirse("code"); }

// The attempt stays busy through two checks in a row. State 1 from ComprobarSala passes on to
// ComprobarHueco, which then ends the busy state itself; any other state ends it here and goes to
// SalaEstado. The usage event is sent before the checks, so it also counts codes that turn out to
// be invalid.
void Ctrl_Multiplayer::ClickUnirse(const std::string& sModo) {
    engine::Log().info(">>Click unirse");
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("profile_update", "join_mode", sModo);
    const std::string tecleado = txtInputIdSala ? txtInputIdSala->text : std::string();
    auto codigo = Ctrl_PartidaOnline::NormalizarCodigo(tecleado);
    engine::Trace::Emit("join", {{"code", tecleado}, {"mode", sModo}, {"valid", codigo.has_value()}});
    // A code that cannot be normalised counts as state 2, the wrong-code message, and needs no
    // cloud request. This comes before the busy test, so the message appears even while another
    // attempt is running.
    if (!codigo) {
        SalaEstado(2);
        return;
    }
    if (m_ocupado)
        return;
    // The player sees the normalised form, which is also the one that is checked.
    if (txtInputIdSala)
        txtInputIdSala->SetText(*codigo);
    Ocupado(true);
    std::weak_ptr<int> vivo = m_vivo;
    Ctrl_PartidaOnline::ComprobarSala(*codigo, [this, vivo, c = *codigo](int32_t estado) {
        if (vivo.expired())
            return;
        if (estado == 1) {
            ComprobarHueco(c);
            return;
        }
        Ocupado(false);
        SalaEstado(estado);
    });
    Click();
}

// Counts the member documents of the room before the lobby opens. Without a client there is
// nothing to count with, so the player goes on to the lobby as if there were a place.
void Ctrl_Multiplayer::ComprobarHueco(const std::string& codigo) {
    cloud::Client* client = Ctrl_PartidaOnline::Cliente();
    if (!client) {
        Ocupado(false);
        SalaEstado(1);
        return;
    }
    cloud::Query q;
    q.collection = "salas/" + codigo + "/usuarios";
    std::weak_ptr<int> vivo = m_vivo;
    client->RunQuery(q, [this, vivo, codigo](cloud::Result<cloud::QuerySnapshot> r) {
        if (vivo.expired())
            return;
        Ocupado(false);
        // A count that cannot be read lets the lobby try: the cloud refuses a full room anyway.
        const std::string propio = "salas/" + codigo + "/usuarios/" + Ctrl_PartidaOnline::ObtIdUsuario();
        // A player who already has a member document takes no new place. With 20 documents and the
        // own one among them the join goes on; with 20 of other players the room is full; with 19
        // there is a place either way.
        const bool dentro = r.Ok() && std::any_of(r->docs.begin(), r->docs.end(),
                                                  [&](const cloud::Document& d) { return d.path == propio; });
        if (r.Ok() && r->docs.size() >= kMaxJugadores && !dentro) {
            engine::Log().info("Room {} is full", codigo);
            engine::Trace::Emit("join_result", {{"state", "full"}});
            // The check made it the current room: a room not entered leaves nothing behind.
            if (Ctrl_PartidaOnline::Instance)
                Ctrl_PartidaOnline::Instance->sIdPartidaAct.clear();
            MostrarMensaje(Traduccion("sala_llena"));
            return;
        }
        SalaEstado(1);
    });
}

// Treats the friend's room like a typed code, so it passes the same checks. An id that is missing
// or not a string becomes an empty text.
void Ctrl_Multiplayer::JoinGame(const cloud::Map& dPartida) {
    auto it = dPartida.find("id");
    const std::string id = it != dPartida.end() && it->second.IsString() ? it->second.AsString() : std::string();
    engine::Log().info(">>> JoinGame {}", id);
    if (txtInputIdSala)
        txtInputIdSala->SetText(id);
    ClickUnirse("friend_list");
}

void Ctrl_Multiplayer::SalaEstado(int32_t iCodigo) {
    engine::Log().info("--> SAlaestado {}", iCodigo);
    engine::Trace::Emit("join_result", {{"state", iCodigo}});
    if (iCodigo == 1) {
        if (GameManager::Instance)
            GameManager::Instance->CambiarEscena("Sala");
        return;
    }
    if (iCodigo == 0 || iCodigo == 2)
        MostrarMensaje(Traduccion(sError_codigo_incorrecto));
    // -1: the check could not read the room; the panel stays as it was.
}

// Each message gets its full time. If one appears at 0 s and another at 1.5 s, the first timer
// would hide the second at 2 s; stopping it and starting a new one keeps the second until 3.5 s.
void Ctrl_Multiplayer::MostrarMensaje(const std::string& texto) {
    if (!goNoId)
        return;
    if (txtError)
        txtError->text = texto;
    goNoId->SetActive(true);
    if (IsRoutineRunning(m_ocultarError))
        StopRoutine(m_ocultarError);
    m_ocultarError = StartRoutine(EsperarDesactivar(goNoId, kTiempoError));
}

engine::Routine Ctrl_Multiplayer::EsperarDesactivar(engine::Node* goDes, double tEspera) {
    // Real time is used, so the message goes away on time whatever the game's time scale is.
    co_await engine::WaitForSecondsRealtime(tEspera);
    if (goDes)
        goDes->SetActive(false);
}

void Ctrl_Multiplayer::BuscarPartidasAmigos() {
    engine::Log().info(">>BuscarPartidasAmigos");
    auto grupos = Amigos::ObtIdsAmigosGrupos10(false);
    // std::all_of is true for an empty range, so no groups at all, empty groups and groups holding
    // only empty ids all count as having no friends.
    const bool sinAmigos = std::all_of(grupos.begin(), grupos.end(), [](const std::vector<std::string>& g) {
        return std::all_of(g.begin(), g.end(), [](const std::string& id) { return id.empty(); });
    });
    // No friend to ask about: the list is empty now, not after a query that is never made.
    if (sinAmigos) {
        SetPartidasOnline({});
        return;
    }
    std::weak_ptr<int> vivo = m_vivo;
    // The first callback replaces the list and the second appends to it, so results can arrive in
    // parts.
    Ctrl_PartidaOnline::ObtenerPartidasAmigos(
        grupos,
        [this, vivo](const std::vector<cloud::Map>& l) {
            if (!vivo.expired())
                SetPartidasOnline(l);
        },
        [this, vivo](const std::vector<cloud::Map>& l) {
            if (!vivo.expired())
                AddPartidasOnline(l);
        });
}

// The pointers are dropped before their nodes are destroyed, so lPartidas never points at a
// removed entry. An empty list still goes on to AddPartidasOnline, which updates the no-friends
// notice and the trace.
void Ctrl_Multiplayer::SetPartidasOnline(const std::vector<cloud::Map>& lDicPartidas) {
    engine::Log().info(">>SetPartidasOnline {}", lDicPartidas.size());
    lPartidas.clear();
    DestruirHijos(vlAmigos);
    AddPartidasOnline(lDicPartidas);
}

void Ctrl_Multiplayer::AddPartidasOnline(const std::vector<cloud::Map>& lDicPartidas) {
    engine::Log().info(">>AddPartidasOnline {}", lDicPartidas.size());
    if (vlAmigos && pfAmigoJugando) {
        for (const auto& partida : lDicPartidas) {
            Ctrl_AmigoJugando& entrada = pfAmigoJugando(*vlAmigos);
            entrada.GetNode().SetActive(true);
            entrada.alUnirse = [this](const cloud::Map& m) { JoinGame(m); };
            entrada.Iniciar(partida);
            lPartidas.push_back(&entrada);
        }
    }
    // Judged by the whole list, not by this batch: an empty batch after a filled one must not
    // bring the notice back.
    if (goNoFriends)
        goNoFriends->SetActive(lPartidas.empty());
    nlohmann::json ids = nlohmann::json::array();
    for (const auto* p : lPartidas) {
        auto it = p->dPartida.find("id");
        ids.push_back(it != p->dPartida.end() && it->second.IsString() ? it->second.AsString() : "");
    }
    engine::Trace::Emit("friends_rooms", {{"rooms", ids}});
}

// OnEnable passes sIdReplay itself by reference, so the clear at the end must stay after
// JugarOtraVez; done earlier, it would empty the code before use. A busy panel returns before the
// clear, and the request waits for the next opening.
void Ctrl_Multiplayer::CrearOUnirseSala(const std::string& sIdReplayCodigo) {
    engine::Log().info(">>CrearOUnirseSala {}", sIdReplayCodigo);
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("profile_update", "join_mode", "replay");
    if (m_ocupado)
        return;
    Ocupado(true);
    std::weak_ptr<int> vivo = m_vivo;
    Ctrl_PartidaOnline::JugarOtraVez(sIdReplayCodigo, [this, vivo](eResultadoCreacion r) {
        if (vivo.expired())
            return;
        Ocupado(false);
        // Made here: the room object opens the lobby. Joined: this panel does.
        if (r == eResultadoCreacion::ocupada && GameManager::Instance)
            GameManager::Instance->CambiarEscena("Sala");
    });
    // Asked once: coming back to the panel later is a new visit.
    sIdReplay.clear();
}

void Ctrl_Multiplayer::ClickCerrar() {
    Click();
    if (volverMenu)
        volverMenu();
}
