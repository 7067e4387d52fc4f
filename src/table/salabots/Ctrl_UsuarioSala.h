#pragma once
// One player row of a room: photo, name, level, card count and ready marks. The bots room fills
// its rows with the local player and the bots; the online lobby fills them from member records.

#include "engine/Component.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/DatosBot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_Sala;

class Ctrl_UsuarioSala : public engine::Component {
public:
    /// The local player's row of the current lobby or bots room (nullptr when none).
    static Ctrl_UsuarioSala* usuarioLocal;

    Usuario usuario;
    Ctrl_Sala* sala = nullptr;
    bool local = false;
    bool bot = false;
    int32_t numCartones = 1;
    /// The character shown on a bot's row.
    std::shared_ptr<DatosBot> datosBot;

    // ---- Views (set by the builder; any may be null) ----
    engine::Image* imgFoto = nullptr;
    engine::Label* txtNombre = nullptr;
    engine::Label* txtNivel = nullptr;
    std::vector<engine::Label*> lTxtCartones;
    engine::Node* goVacio = nullptr;
    engine::Node* goUsuario = nullptr;
    engine::Node* goCartonesEditar = nullptr;
    engine::Node* goCartonesInfo = nullptr;
    engine::Node* goBotAddCarton = nullptr;
    engine::Node* goBotRemoveCarton = nullptr;
    engine::Node* goLider = nullptr;
    engine::Node* goReady = nullptr;
    engine::Node* goNotReady = nullptr;
    engine::Node* goBackgroundPropioUsuario = nullptr;
    /// The "bot" badge over the photo (bots room).
    engine::Node* goMarcaBot = nullptr;

    /// Bots room: the local player's row.
    void IniciarUsuarioLocal();
    /// Bots room: a bot's row; draws the bot's level below the player's and stores it in the
    /// character.
    void IniciarBot(std::shared_ptr<DatosBot> pDatosBot);
    /// Back to the empty-seat look.
    void Vaciar();

    void ClickAddCarton();
    void ClickRemoveCarton();
    /// The set-up popup's choice.
    void IniciarCartones(int32_t n);
    /// Shows a count; on the own row also sets GameManager.numCartones.
    void ActNumCartones(int32_t n);
    void ActualizarBotonesAddCartones();

    /// True when the row shows a player (not the empty seat).
    bool Ocupada() const { return m_ocupada; }
    /// True when this row is the own row (its own-row background is shown).
    bool EsPropia() const;

    void OnDestroy() override;

private:
    void MostrarLleno();
    bool m_ocupada = false;
};
