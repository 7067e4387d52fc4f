// The online side of the table: the room and member listeners, the claim through the room's
// transaction, prizes learnt from the room document, the guest's drawn list, and the host-left
// exits (the room deleted, or no new ball for a long while).

#include "table/Ctrl_Bingo.h"

#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "shell/GameManager.h"
#include "table/Ctrl_PremioDisponible.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

#include <algorithm>
#include <array>

namespace {

// Card rewards of a room of eight or more players, by ePremio line..bingo.
constexpr std::array<int32_t, 6> kPremiosCartonesAltos{2, 2, 2, 2, 3, 5};

// A claim map read from a prize field: text entries only; empty when the prize is free.
PremioCantado LeerPremioCantado(const cloud::Map& dSala, ePremio premio) {
    PremioCantado premio_cantado;
    auto it = dSala.find("premio_" + ObtNombrePremio(premio));
    if (it == dSala.end() || !it->second.IsMap())
        return premio_cantado;
    for (const auto& [clave, valor] : it->second.AsMap())
        premio_cantado[clave] = valor.IsString() ? valor.AsString() : std::string();
    return premio_cantado;
}

engine::Node& ConstruirAvisoHostLeft(engine::Node& padre) {
    namespace E = EstiloMesa;
    engine::Node& velo = UI::Nodo(padre, "HostLeft", {360, 640}, {720, 1280});
    UI::Forma(velo, engine::Image::Shape::Rect, E::kVelo, 0.0f, true);
    engine::Node& panel = UI::PanelConBorde(velo, "Ventana", {360, 640}, {600, 260}, 28, E::kPanel, E::kOro, 4);
    engine::Node& texto = UI::Nodo(panel, "Texto", {300, 130}, {540, 200});
    auto& label = UI::TextoTraducido(texto, "codigo_hostleaved", 38, E::kTexto, true, "The host has left the room.");
    label.wrap = true;
    velo.SetActive(false);
    return velo;
}

} // namespace

void Ctrl_Bingo::IniciarOnline() {
    const std::string sala = Ctrl_PartidaOnline::Instance ? Ctrl_PartidaOnline::Instance->sIdPartidaAct : "";
    engine::Log().info("Online table for room \"{}\"", sala);
    if (!views.hoHostLeft)
        views.hoHostLeft = &ConstruirAvisoHostLeft(GetNode());
    m_ultimaBolaOnline = engine::Time::realtimeSinceStartup();
    if (sala.empty()) {
        // A table opened without a room (a test, a broken hand-over) follows nothing.
        engine::Log().warn("Online table without a room: nothing to follow");
        return;
    }
    const engine::NodeRef ref = GetNode().Ref();
    m_salaListener = Ctrl_PartidaOnline::ListenSala(sala, [this, ref](const std::optional<cloud::Map>& dSala) {
        if (!ref.Get())
            return;
        if (!dSala) {
            // This device deleted it on its way out: nothing to tell.
            if (!Ctrl_PartidaOnline::Instance || Ctrl_PartidaOnline::Instance->sIdPartidaAct.empty())
                return;
            engine::Log().info("NO EXISTE");
            MostrarHostLeft("room deleted");
            return;
        }
        ActualizarSala(*dSala);
    });
    ListenUsuarios(sala);
    if (!model.DrawsBalls())
        StartRoutine(VigilarHostLeft());
}

void Ctrl_Bingo::PararOnline() {
    m_salaListener.Parar();
    m_usuariosListener.Parar();
}

void Ctrl_Bingo::ListenUsuarios(const std::string& sIdPartidaAct) {
    lUsuariosMultiplayer.clear();
    lListasPremios.clear();
    const engine::NodeRef ref = GetNode().Ref();
    m_usuariosListener = Ctrl_PartidaOnline::ListenUsuarios(sIdPartidaAct, [this, ref](const SnapshotUsuarios& s) {
        if (!ref.Get())
            return;
        for (const CambioUsuario& c : s.cambios) {
            if (c.tipo == CambioUsuario::Tipo::added) {
                engine::Log().debug("New city: {}", c.usuario.idUsuario);
                AddUsuario(c.usuario);
            } else if (c.tipo == CambioUsuario::Tipo::modified) {
                engine::Log().debug("Modified city: {}", c.usuario.idUsuario);
                ActualizarUsuario(c.usuario);
            }
            // A member who leaves keeps a row on the results.
        }
        ActualizarCartonesPremios(s.numDocumentos);
    });
}

void Ctrl_Bingo::AddUsuario(const Usuario& usuario) {
    // A member who left and came back is the same row, not a second one.
    for (size_t i = 0; i < lUsuariosMultiplayer.size(); ++i)
        if (lUsuariosMultiplayer[i].idUsuario == usuario.idUsuario) {
            ActualizarUsuario(usuario);
            return;
        }
    Usuario u = usuario;
    // Chats sent before this table saw the member are not replayed.
    u.chatsPublicados = static_cast<int32_t>(u.lIdsChats.size());
    lUsuariosMultiplayer.push_back(std::move(u));
    lListasPremios.emplace_back();
}

void Ctrl_Bingo::ActualizarUsuario(const Usuario& usuario) {
    for (Usuario& u : lUsuariosMultiplayer) {
        if (u.idUsuario != usuario.idUsuario)
            continue;
        const int32_t publicados = std::min(u.chatsPublicados, static_cast<int32_t>(usuario.lIdsChats.size()));
        if (usuario.idUsuario != Ctrl_PartidaOnline::ObtIdUsuario())
            PublicarChats(usuario, publicados);
        u = usuario;
        u.chatsPublicados = static_cast<int32_t>(usuario.lIdsChats.size());
        return;
    }
}

void Ctrl_Bingo::PublicarChats(const Usuario& usuario, int32_t chatsPublicados) {
    if (chatsPublicados < static_cast<int32_t>(usuario.lIdsChats.size()))
        chatsNuevos.Emit(usuario, chatsPublicados);
}

void Ctrl_Bingo::ActualizarCartonesPremios(int32_t numJugadores) {
    if (numJugadores < kJugadoresPremiosAltos)
        return;
    // Raised once and kept, even when members leave afterwards.
    for (size_t i = 0; i < kPremiosCartonesAltos.size() && i < model.aPremiosCartones.size(); ++i)
        model.aPremiosCartones[i] = kPremiosCartonesAltos[i];
}

void Ctrl_Bingo::CantarPremio(ePremio premio) {
    engine::Log().info(">>CantarPremio multi: {}", ObtNombrePremio(premio));
    const engine::NodeRef ref = GetNode().Ref();
    Ctrl_PartidaOnline::TransaccionPremio(ObtNombrePremio(premio), [this, ref, premio](eResultadoPremio r) {
        if (!ref.Get())
            return;
        const bool ganado = r == eResultadoPremio::ganado;
        if (ganado) {
            engine::Log().info(">>>>Cantado successfully.");
            model.ObtExpCartonsPremio(premio);
        } else {
            engine::Log().info(">>>>Sorry! Cantado error.");
        }
        engine::Trace::Emit("claim_result", {{"prize", ObtNombrePremio(premio)},
                                             {"won", ganado},
                                             {"outcome", ganado                          ? "won"
                                                         : r == eResultadoPremio::tomado ? "taken"
                                                                                         : "failed"}});
    });
}

void Ctrl_Bingo::ActualizarSala(const cloud::Map& dSala) {
    engine::Log().debug(">>ActualizarSala");
    ComprobarAlgunPremioNuevo(dSala);
    auto sala = Sala::Desde(dSala);
    if (!sala) {
        engine::Log().warn("Room snapshot is not readable; skipped");
        return;
    }
    if (GameManager::Instance)
        GameManager::Instance->sIdReplay = sala->id_replay;
    if (model.DrawsBalls())
        return;
    // An empty list (a room that has not started drawing) changes nothing.
    if (sala->numeros_salidos.empty())
        return;
    std::vector<int32_t> lBolas;
    sala->ActualizarBingo(lBolas);
    const size_t antes = model.bingo.lBolasSalidas.size();
    model.bingo.EstablecerBolasSalidas(lBolas);
    // Every new ball goes into the trace, oldest first, although only the newest is shown.
    const auto& salidas = model.bingo.lBolasSalidas;
    for (size_t i = salidas.size() > antes ? salidas.size() - antes : 0; i-- > 0;)
        engine::Trace::Emit(
            "ball", {{"n", salidas[i]}, {"left", model.bingo.numMax - static_cast<int32_t>(salidas.size() - i)}});
    if (model.bingo.lBolasSalidas.empty())
        return;
    if (model.bingo.lBolasSalidas.front() != model.ultimoNumOnline)
        ActualizarBolasOnline();
}

void Ctrl_Bingo::ComprobarAlgunPremioNuevo(const cloud::Map& dSala) {
    const std::vector<ePremio> disponibles = model.lPremiosDisponibles;
    for (ePremio p : disponibles) {
        PremioCantado premio_cantado = LeerPremioCantado(dSala, p);
        if (premio_cantado.empty())
            continue;
        StartRoutine(EsperarMostrarPremioGanadoMulti(premio_cantado, p));
        ++model.numPremiosDadosEnBola;
        QuitarPremio(p, premio_cantado["usuarioId"]);
    }
}

void Ctrl_Bingo::MostrarHostLeft(const char* motivo) {
    if (m_hostLeft)
        return;
    m_hostLeft = true;
    PararOnline();
    engine::Log().info("The host has left ({})", motivo);
    engine::Trace::Emit("host_left", {{"reason", motivo}});
    if (views.hoHostLeft)
        views.hoHostLeft->SetActive(true);
    StartRoutine(EsperarSalirHostLeft());
}

engine::Routine Ctrl_Bingo::EsperarSalirHostLeft() {
    // Real time: a paused table still leaves.
    co_await engine::WaitForSecondsRealtime(kSegundosAvisoHostLeft);
    ClickBack();
}

engine::Routine Ctrl_Bingo::VigilarHostLeft() {
    for (;;) {
        co_await engine::WaitForSecondsRealtime(1.0);
        // Once the game is over, or every ball is out, no ball is due.
        if (m_hostLeft || model.terminado || model.ResultadosMostrados() ||
            static_cast<int32_t>(model.bingo.lBolasSalidas.size()) >= model.bingo.numMax)
            co_return;
        if (engine::Time::realtimeSinceStartup() - m_ultimaBolaOnline >= kSegundosSinBolaHostLeft) {
            MostrarHostLeft("no ball");
            co_return;
        }
    }
}
