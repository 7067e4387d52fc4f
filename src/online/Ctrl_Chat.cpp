/*
 * Shows quick-chat bubbles for phrases picked here or read from the other members of the online
 * room. Start clears the sent list and, when online, hides the button until the configuration is
 * read and begins listening to the room. Taps and snapshots meet in MostrarMensajeUsuario, which
 * makes a bubble and starts the routine that removes it. m_publicados and m_listas remember, per
 * member, what was already handled, so a snapshot that carries whole lists adds only the new
 * phrases.
 */
#include "online/Ctrl_Chat.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Trace.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "services/CloudServicesManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "ui/FotoUsuario.h"

#include <algorithm>

namespace {

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick(1.0f);
}

bool EsFrase(int32_t i) { return i >= 0 && i < Ctrl_Chat::kNumFrases; }

} // namespace

void Ctrl_ChatBurbuja::IniciarChatUsuario(const std::string& sIdUsuario, int32_t nivel, int32_t idOpcionChat) {
    engine::Log().info(">>IniciarChatUsuario {}", sIdUsuario);
    if (txtNivelUsuario)
        txtNivelUsuario->text = std::to_string(nivel);
    if (imgUsuario && !sIdUsuario.empty())
        FotoUsuario::Cargar(sIdUsuario, *imgUsuario);
    // An idOpcionChat that matches no position hides all the views.
    for (std::size_t i = 0; i < lGoOpcionesChat.size(); ++i)
        if (lGoOpcionesChat[i])
            lGoOpcionesChat[i]->SetActive(static_cast<int32_t>(i) == idOpcionChat);
}

// SeguirSala uses Ctrl_PartidaOnline::Instance without testing it, so Start calls it only after
// this check.
bool Ctrl_Chat::EnLinea() const {
    return GameManager::Instance && GameManager::Instance->tipoPartida == eTipo_partida::multi &&
           Ctrl_PartidaOnline::Instance && !Ctrl_PartidaOnline::Instance->sIdPartidaAct.empty();
}

void Ctrl_Chat::Start() {
    IniciarChat();
    MostrarBotonesChat(false);
    if (EnLinea()) {
        // Hidden until the remote configuration says whether online chat is on.
        if (botonChat)
            botonChat->GetNode().SetActive(false);
        StartRoutine(IniciarBotonChat());
        SeguirSala();
    }
}

// Drops the listener, whose callback holds a pointer to this component.
void Ctrl_Chat::OnDestroy() { m_escucha.reset(); }

engine::Routine Ctrl_Chat::IniciarBotonChat() {
    using Brevant::CloudServicesManager;
    while (!CloudServicesManager::Instance)
        co_await engine::WaitForSecondsRealtime(0.5);
    auto iniciado = CloudServicesManager::Instance->WaitToInitialize(0.5);
    co_await iniciado;
    // Only a value that reads as exactly 1 shows the button; 0 or 2 keeps it hidden.
    const bool activo = CloudServicesManager::Instance->GetValue("chat_multi").Number() == 1.0;
    if (botonChat)
        botonChat->GetNode().SetActive(activo);
    engine::Trace::Emit("chat_button", {{"shown", activo}});
}

void Ctrl_Chat::SeguirSala() {
    const std::string propio = Ctrl_PartidaOnline::ObtIdUsuario();
    // Shared because the flag must outlive this call and stay common to copies of the callback.
    auto primera = std::make_shared<bool>(true);
    m_escucha = std::make_unique<Escucha>(Ctrl_PartidaOnline::ListenUsuarios(
        Ctrl_PartidaOnline::Instance->sIdPartidaAct, [this, propio, primera](const SnapshotUsuarios& s) {
            const bool inicial = *primera;
            *primera = false;
            for (const CambioUsuario& c : s.cambios) {
                const Usuario& u = c.usuario;
                if (c.tipo == CambioUsuario::Tipo::removed) {
                    // Forgetting both entries makes a member who leaves and returns count as newly
                    // seen.
                    m_publicados.erase(u.idUsuario);
                    m_listas.erase(u.idUsuario);
                    continue;
                }
                // The own chats come back too: they were shown when sent.
                if (u.idUsuario == propio)
                    continue;
                auto it = m_publicados.find(u.idUsuario);
                if (it == m_publicados.end()) {
                    // Chats sent before this screen saw the member are not shown; at the table a
                    // member who arrives later shows every chat of its list.
                    const bool saltar = inicial || pantalla == Pantalla::sala;
                    // A member first seen in the lobby with 3 chats starts at 3, so none is shown.
                    // At the table, after the first snapshot, the same member starts at 0 and all
                    // three appear.
                    it = m_publicados.emplace(u.idUsuario, saltar ? static_cast<int32_t>(u.lIdsChats.size()) : 0).first;
                } else {
                    // A list that does not go on from the last one was started again on a new
                    // screen (the lobby's list, then the table's first chat): all of it is new.
                    const auto& antes = m_listas[u.idUsuario];
                    // If the last list was {2, 5}, then {2, 5, 1} continues it and the count stays
                    // at 2, while {4} is shorter and {2, 3, 1} differs, so both restart at 0. The
                    // size test comes first because std::equal reads as many entries of the new
                    // list as the old one has.
                    if (antes.size() > u.lIdsChats.size() ||
                        !std::equal(antes.begin(), antes.end(), u.lIdsChats.begin()))
                        it->second = 0;
                }
                m_listas[u.idUsuario] = u.lIdsChats;
                // The count goes by reference, so PublicarChats moves the stored one.
                PublicarChats(u, it->second);
            }
        }));
}

void Ctrl_Chat::PublicarChats(const Usuario& usuario, int32_t& chatsPublicados) {
    const auto n = static_cast<int32_t>(usuario.lIdsChats.size());
    if (n < chatsPublicados)
        chatsPublicados = 0;
    // With 3 already shown and 5 in the list, positions 3 and 4 are shown.
    for (int32_t i = chatsPublicados; i < n; ++i)
        MostrarMensajeUsuario(usuario.idUsuario, usuario.nivel, usuario.lIdsChats[static_cast<std::size_t>(i)]);
    chatsPublicados = n;
}

void Ctrl_Chat::IniciarChat() { lChatsMandados.clear(); }

void Ctrl_Chat::ClickBotonChat() {
    if (!alPulsarBoton) {
        // MostrarBotonesChat plays the click itself, so this branch returns before the one below.
        MostrarBotonesChat(true);
        return;
    }
    alPulsarBoton();
    Click();
}

void Ctrl_Chat::MostrarBotonesChat(bool mostrar) {
    if (goBotonesChat)
        goBotonesChat->SetActive(mostrar);
    Click();
}

void Ctrl_Chat::ClickFraseChat(int32_t iFrase) {
    if (!EsFrase(iFrase) || m_bloqueado)
        return;
    auto& nivel = Ctrl_PartidaOnline::NivelJugador();
    MostrarMensajeUsuario(Ctrl_PartidaOnline::ObtIdUsuario(), nivel ? nivel() : 1, iFrase);
    MostrarBotonesChat(false);
    // Added before sending, because MandarChat writes the whole list.
    lChatsMandados.push_back(iFrase);
    if (EnLinea()) {
        MandarChat();
        StartRoutine(EsperarBloqueo());
    }
}

void Ctrl_Chat::MandarChat() { Ctrl_PartidaOnline::ActualziarChat(lChatsMandados); }

// Real time: a paused table must not keep the button locked.
engine::Routine Ctrl_Chat::EsperarBloqueo() {
    // ClickFraseChat tests this flag itself, so the lock holds even without a botonChat to
    // disable.
    m_bloqueado = true;
    if (botonChat)
        botonChat->interactable = false;
    if (grupoBotonChat)
        grupoBotonChat->alpha = kAlphaBloqueado;
    co_await engine::WaitForSecondsRealtime(kBloqueo);
    m_bloqueado = false;
    if (botonChat)
        botonChat->interactable = true;
    if (grupoBotonChat)
        grupoBotonChat->alpha = 1.0f;
}

void Ctrl_Chat::MostrarMensajeUsuario(const std::string& sIdUsuario, int32_t nivel, int32_t iFrase) {
    // A number outside the phrase set (another version's, or a damaged list) is not shown.
    if (!EsFrase(iFrase)) {
        engine::Log().warn("Chat phrase {} of {} is not in the phrase set; ignored", iFrase, sIdUsuario);
        return;
    }
    engine::Trace::Emit("chat", {{"from", sIdUsuario}, {"phrase", iFrase}});
    if (!pfBurbuja || !padreBurbujas)
        return;
    Ctrl_ChatBurbuja& b = pfBurbuja(*padreBurbujas);
    b.IniciarChatUsuario(sIdUsuario, nivel, iFrase);
    // Newer bubbles stack above the older ones.
    for (Ctrl_ChatBurbuja* otra : lBurbujas)
        otra->GetNode().position.y -= 120.0f;
    b.GetNode().SetActive(true);
    // Added after the shift, so the new bubble keeps its own place; two messages later it sits 240
    // lower.
    lBurbujas.push_back(&b);
    if (AudioManager::Instance && audioChatAparece)
        AudioManager::Instance->PlaySound(audioChatAparece, false);
    StartRoutine(QuitarBurbuja(&b));
}

engine::Routine Ctrl_Chat::QuitarBurbuja(Ctrl_ChatBurbuja* burbuja) {
    co_await engine::WaitForSecondsRealtime(kDuracionBurbuja);
    // Taken off the list before its node is destroyed, so a later message does not try to move a
    // dead bubble.
    lBurbujas.erase(std::remove(lBurbujas.begin(), lBurbujas.end(), burbuja), lBurbujas.end());
    burbuja->GetNode().Destroy();
}
