/*
 * Keeps one lobby row in step with its member record and lets the local player change the card
 * count. Iniciar fills the row, ActualizarDatos applies later records, and the click methods edit
 * the record's count before ActualizarCartones publishes it. The buttons are judged by
 * numCartones, which follows the record's count at Iniciar and on publishing.
 */
#include "online/Ctrl_FilaSala.h"

#include "table/OwnName.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "shell/GameManager.h"
#include "ui/FotoUsuario.h"

#include <algorithm>
#include <string>

Ctrl_FilaSala* Ctrl_FilaSala::usuarioLocal = nullptr;

namespace {
int32_t Cartera() { return GameManager::Instance ? GameManager::Instance->ObtNumCartones() : 0; }

void Activar(engine::CanvasGroup* grupo, bool activo) {
    if (!grupo)
        return;
    grupo->alpha = activo ? 1.0f : Ctrl_FilaSala::kAlphaDesactivado;
    grupo->interactable = activo;
    if (auto* b = grupo->GetNode().GetComponent<engine::Button>())
        b->interactable = activo;
}

void Mostrar(engine::Node* n, bool visible) {
    if (n)
        n->SetActive(visible);
}
} // namespace

void Ctrl_FilaSala::OnDestroy() {
    // A newer own row may already hold the pointer and must not lose it when an older row goes.
    if (usuarioLocal == this)
        usuarioLocal = nullptr;
}

void Ctrl_FilaSala::Iniciar(const Usuario& u, bool creador) {
    usuario = u;
    // Settled first, because ActNumCartones, reached through ActualizarCartones below, writes to
    // GameManager only on the own row.
    m_propia = u.idUsuario == Ctrl_PartidaOnline::ObtIdUsuario();
    // The own row says "You" while no name is set; the member document keeps the placeholder.
    if (txtNombre)
        txtNombre->text = m_propia ? OwnDisplayName(u.nombre) : OtherDisplayName(u.nombre);
    if (imgFoto)
        FotoUsuario::Cargar(u.idUsuario, *imgFoto);
    if (txtNivel)
        txtNivel->text = std::to_string(u.nivel);
    numCartones = u.numCartones;
    Mostrar(goCartonesEditar, m_propia);
    Mostrar(goCartonesInfo, !m_propia);
    Mostrar(goBackgroundPropioUsuario, m_propia);
    if (m_propia)
        usuarioLocal = this;
    m_lider = creador;
    Mostrar(goLider, creador);
    ActualizarCartones(false);
    MostrarReady();
    ActualizarBotonesAddCartones();
}

void Ctrl_FilaSala::ActualizarDatos(const Usuario& u) {
    // The row keeps this count itself: Ctrl_Sala::ActualizarUsuarios tells new chats from old by
    // it, so it is carried over when the record is replaced.
    const int32_t publicados = usuario.chatsPublicados;
    usuario = u;
    usuario.chatsPublicados = publicados;
    ActualizarCartones(false);
    MostrarReady();
}

void Ctrl_FilaSala::MostrarReady() {
    Mostrar(goReady, !m_lider && usuario.ready);
    Mostrar(goNotReady, !m_lider && !usuario.ready);
}

void Ctrl_FilaSala::ActNumCartones(int32_t n) {
    if (m_propia && GameManager::Instance)
        GameManager::Instance->numCartones = n;
    for (engine::Label* l : lTxtCartones)
        if (l)
            l->text = std::to_string(n);
}

void Ctrl_FilaSala::ActualizarCartones(bool publicar) {
    ActNumCartones(usuario.numCartones);
    if (!publicar)
        return;
    numCartones = usuario.numCartones;
    if (m_propia && GameManager::Instance)
        GameManager::Instance->numCartones = numCartones;
    Ctrl_PartidaOnline::ActualizarNumCartones(numCartones);
}

void Ctrl_FilaSala::ClickAddCarton() {
    if (usuario.numCartones < kMaxCartones && numCartones < Cartera()) {
        ++usuario.numCartones;
        ActualizarCartones(true);
    }
    ActualizarBotonesAddCartones();
}

void Ctrl_FilaSala::ClickRemoveCarton() {
    if (usuario.numCartones > 1) {
        --usuario.numCartones;
        ActualizarCartones(true);
    }
    ActualizarBotonesAddCartones();
}

// A choice of 4 with a wallet of 2 has the upper bound min(4, 2) = 2, so 2 is published. With an
// empty wallet max(1, 0) = 1 keeps the upper bound from falling below the lower one, as std::clamp
// requires.
void Ctrl_FilaSala::IniciarCartones(int32_t n) {
    // Never more than the wallet holds, never fewer than one.
    n = std::clamp(n, 1, std::max(1, std::min(kMaxCartones, Cartera())));
    usuario.numCartones = n;
    ActualizarCartones(true);
    numCartones = n;
    if (GameManager::Instance)
        GameManager::Instance->numCartones = n;
    ActNumCartones(n);
    ActualizarBotonesAddCartones();
}

void Ctrl_FilaSala::ActualizarBotonesAddCartones() {
    Activar(goBotRemoveCarton, numCartones > 1);
    // With 2 cards chosen and 2 in the wallet, 2 >= 3 fails and the add button dims.
    Activar(goBotAddCarton, numCartones < kMaxCartones && Cartera() >= numCartones + 1);
}
