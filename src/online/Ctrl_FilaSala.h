#pragma once
// One member row of the online lobby: photo, name, level, card count (with add and remove on the
// player's own row) and the leader or ready marks. Filled from member records only; every change
// of the own card count is written to the own member document.

#include "engine/Component.h"
#include "online/rooms/Ctrl_PartidaOnline.h"

#include <cstdint>
#include <vector>

namespace engine {
class CanvasGroup;
class Image;
class Label;
class Node;
} // namespace engine

class Ctrl_Sala;

class Ctrl_FilaSala : public engine::Component {
public:
    static constexpr int32_t kMaxCartones = 4;
    static constexpr float kAlphaDesactivado = 0.35f;

    /// The local player's row of the current lobby (nullptr when it has not arrived).
    static Ctrl_FilaSala* usuarioLocal;

    Usuario usuario;
    Ctrl_Sala* sala = nullptr;
    int32_t numCartones = 1;

    // ---- Views (set by the builder; any may be null) ----
    engine::Image* imgFoto = nullptr;
    engine::Label* txtNombre = nullptr;
    engine::Label* txtNivel = nullptr;
    std::vector<engine::Label*> lTxtCartones;
    engine::Node* goCartonesEditar = nullptr;
    engine::Node* goCartonesInfo = nullptr;
    engine::CanvasGroup* goBotAddCarton = nullptr;
    engine::CanvasGroup* goBotRemoveCarton = nullptr;
    engine::Node* goLider = nullptr;
    engine::Node* goReady = nullptr;
    engine::Node* goNotReady = nullptr;
    engine::Node* goBackgroundPropioUsuario = nullptr;

    /// Fills the row from a member; `creador` marks the room's creator.
    void Iniciar(const Usuario& u, bool creador);
    /// A changed member: count and ready marks.
    void ActualizarDatos(const Usuario& u);
    void ClickAddCarton();
    void ClickRemoveCarton();
    /// The card-count popup's choice (own row).
    void IniciarCartones(int32_t n);
    /// Shows the record's count and, when asked, publishes it.
    void ActualizarCartones(bool publicar);
    /// Shows a count; on the own row also sets GameManager.numCartones.
    void ActNumCartones(int32_t n);
    void ActualizarBotonesAddCartones();

    bool EsPropia() const { return m_propia; }
    bool EsLider() const { return m_lider; }

    void OnDestroy() override;

private:
    void MostrarReady();
    bool m_propia = false;
    bool m_lider = false;
};
