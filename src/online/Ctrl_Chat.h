#pragma once
// Quick chat of one screen (the lobby or the online table): a chat button opens a panel of fixed
// phrases; a phrase shows a bubble with the sender's photo and level for 3 s on every device in
// the room. A device sends by writing the whole list of phrase numbers it sent on this screen into
// its member document ("chat"); the others show the entries they have not shown yet. In a solo
// game the chat shows the player's own bubbles and sends nothing.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "online/rooms/Ctrl_PartidaOnline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class AudioClip;
class Button;
class CanvasGroup;
class Image;
class Label;
class Node;
} // namespace engine

/// One bubble: the sender's photo and level and one phrase view.
class Ctrl_ChatBurbuja : public engine::Component {
public:
    engine::Image* imgUsuario = nullptr;
    engine::Label* txtNivelUsuario = nullptr;
    /// One view per phrase, in phrase-number order; the bubble shows exactly one.
    std::vector<engine::Node*> lGoOpcionesChat;

    void IniciarChatUsuario(const std::string& sIdUsuario, int32_t nivel, int32_t idOpcionChat);
};

class Ctrl_Chat : public engine::Component {
public:
    /// Where the chat is: the lobby skips chats sent before it saw a member; the table shows a
    /// member's chats from the first.
    enum class Pantalla { sala, mesa };

    /// Phrases of the set: text keys "chat_frase_0" … in phrase-number order.
    static constexpr int32_t kNumFrases = 6;
    static constexpr double kDuracionBurbuja = 3.0;
    static constexpr double kBloqueo = 4.0;
    static constexpr float kAlphaBloqueado = 0.4f;

    Pantalla pantalla = Pantalla::sala;
    /// Makes one bubble next to the template place (under `padreBurbujas`).
    std::function<Ctrl_ChatBurbuja&(engine::Node& padre)> pfBurbuja;
    engine::Node* padreBurbujas = nullptr;
    engine::Node* goBotonesChat = nullptr;
    engine::Button* botonChat = nullptr;
    engine::CanvasGroup* grupoBotonChat = nullptr;
    std::shared_ptr<engine::AudioClip> audioChatAparece;
    /// What the chat button does instead of opening the panel itself (the table's
    /// MostrarBotonesChat, which sends its tap event first); empty: it opens the panel.
    std::function<void()> alPulsarBoton;
    /// The chat button's press.
    void ClickBotonChat();
    std::vector<Ctrl_ChatBurbuja*> lBurbujas;
    std::vector<int32_t> lChatsMandados;

    void MostrarBotonesChat(bool mostrar);
    void ClickFraseChat(int32_t iFrase);
    void MandarChat();
    void MostrarMensajeUsuario(const std::string& sIdUsuario, int32_t nivel, int32_t iFrase);
    void IniciarChat();
    /// Shows `usuario`'s chats from position `chatsPublicados` on and moves the count to the end.
    void PublicarChats(const Usuario& usuario, int32_t& chatsPublicados);
    /// Whether the chat button is locked after a send.
    bool Bloqueado() const { return m_bloqueado; }

    void Start() override;
    void OnDestroy() override;

private:
    bool EnLinea() const;
    engine::Routine IniciarBotonChat();
    engine::Routine EsperarBloqueo();
    engine::Routine QuitarBurbuja(Ctrl_ChatBurbuja* burbuja);
    void SeguirSala();

    std::unique_ptr<Escucha> m_escucha;
    /// Per member (player id): how many of its chats this device has shown, and the list they
    /// came from.
    std::map<std::string, int32_t> m_publicados;
    std::map<std::string, std::vector<int32_t>> m_listas;
    bool m_bloqueado = false;
};
