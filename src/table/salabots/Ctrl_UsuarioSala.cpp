/*
 * Turns one seat row into the empty seat, the local player or a bot, and lets the local player
 * change the card count within the wallet. IniciarUsuarioLocal and IniciarBot fill the fields and
 * labels and go through MostrarLleno for the shared look; Vaciar undoes it. The local count lives
 * both in numCartones here and in the GameManager, and the click and set-up paths keep the two in
 * step. usuarioLocal points to the row last started as the local player until that row is emptied
 * or destroyed.
 */
#include "table/salabots/Ctrl_UsuarioSala.h"

#include "table/OwnName.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/Trace.h"
#include "engine/Tween.h"
#include "progress/Ctrl_Exp.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "ui/FotoUsuario.h"

#include <algorithm>
#include <cmath>

Ctrl_UsuarioSala* Ctrl_UsuarioSala::usuarioLocal = nullptr;

namespace {

// With no game manager the wallet counts as 0, which keeps plus disabled and caps the local count
// at 0.
int32_t Cartera() { return GameManager::Instance ? GameManager::Instance->ObtNumCartones() : 0; }

// Rounds down, so 4.8 gives level 4.
int32_t NivelJugador() { return static_cast<int32_t>(std::floor(Ctrl_Exp::Obt().ObtNivelAct())); }

void Mostrar(engine::Node* n, bool mostrar) {
    if (n)
        n->SetActive(mostrar);
}

void EstadoBoton(engine::Node* n, bool activo) {
    if (!n)
        return;
    if (auto* cg = n->GetComponent<engine::CanvasGroup>())
        cg->alpha = activo ? 1.0f : 0.35f;
    if (auto* b = n->GetComponent<engine::Button>())
        b->interactable = activo;
}

// Long names shrink to their place rather than run into the card controls.
void Ajustar(engine::Label* l, float tamBase) {
    if (!l)
        return;
    // Starting again from the base size lets a short name regain full size after a long one had
    // shrunk the label.
    l->fontSize = tamBase;
    const float ancho = l->GetNode().size.x;
    // The size is tested before each step, so a base of 30 goes down by 2 to 18 at the least; a
    // name still too wide at 18 stays that wide.
    while (l->fontSize > 18.0f && l->PreferredSize().x > ancho)
        l->fontSize -= 2.0f;
}

std::string TextoNivel(int32_t nivel) {
    const std::string palabra = GameManager::Instance ? GameManager::Instance->ObtTraduccion("fin_nivel") : "Level";
    return palabra + " " + std::to_string(nivel);
}

} // namespace

void Ctrl_UsuarioSala::OnDestroy() {
    // Another row may have become the local one since, and its pointer must survive this row's
    // end.
    if (usuarioLocal == this)
        usuarioLocal = nullptr;
}

bool Ctrl_UsuarioSala::EsPropia() const {
    // The background's visibility is itself the flag, so hiding that node also stops
    // ActNumCartones from writing to the GameManager.
    return goBackgroundPropioUsuario && goBackgroundPropioUsuario->IsActiveSelf();
}

void Ctrl_UsuarioSala::MostrarLleno() {
    m_ocupada = true;
    Mostrar(goVacio, false);
    Mostrar(goUsuario, true);
    Mostrar(goLider, false);
    // The filled seat pops in.
    if (goUsuario) {
        goUsuario->scale = {0.7f, 0.7f};
        engine::Tweens::Scale(*goUsuario, {1.0f, 1.0f}, 0.35f).Ease(engine::Ease::OutBack);
    }
}

void Ctrl_UsuarioSala::Vaciar() {
    m_ocupada = false;
    bot = false;
    datosBot.reset();
    Mostrar(goVacio, true);
    Mostrar(goUsuario, false);
    Mostrar(goBackgroundPropioUsuario, false);
    if (usuarioLocal == this)
        usuarioLocal = nullptr;
}

void Ctrl_UsuarioSala::IniciarUsuarioLocal() {
    local = true;
    // A row can be reused, so whatever an earlier bot left is cleared first.
    bot = false;
    datosBot.reset();
    usuario = Usuario{};
    usuario.idUsuario = Ctrl_PartidaOnline::ObtIdUsuario();
    usuario.nombre = GetPref(PrefsKeys::nombre, PrefsKeys::kNombreSinNombre);
    if (txtNombre) {
        txtNombre->text = OwnDisplayName(usuario.nombre);
        Ajustar(txtNombre, 30.0f);
    }
    if (imgFoto)
        FotoUsuario::Cargar(usuario.idUsuario, *imgFoto);
    Mostrar(goCartonesEditar, true);
    Mostrar(goCartonesInfo, false);
    Mostrar(goMarcaBot, false);
    MostrarLleno();
    const int32_t elegidos = GameManager::Instance ? GameManager::Instance->numCartones : 1;
    // The earlier choice is capped by the wallet: 3 chosen with 2 owned gives 2, and an empty
    // wallet gives 0.
    numCartones = std::min(elegidos, Cartera());
    usuario.nivel = NivelJugador();
    if (txtNivel)
        txtNivel->text = TextoNivel(usuario.nivel);
    Mostrar(goReady, false);
    Mostrar(goNotReady, false);
    // Must come before ActNumCartones, which writes to the GameManager only when EsPropia sees
    // this background shown.
    Mostrar(goBackgroundPropioUsuario, true);
    usuarioLocal = this;
    ActNumCartones(numCartones);
    ActualizarBotonesAddCartones();
}

void Ctrl_UsuarioSala::IniciarBot(std::shared_ptr<DatosBot> pDatosBot) {
    bot = true;
    local = true;
    datosBot = std::move(pDatosBot);
    // A null character still fills the seat, with an empty name and the picture left as it was.
    const std::string nombre = datosBot ? datosBot->sNombre : std::string();
    if (txtNombre) {
        txtNombre->text = nombre;
        Ajustar(txtNombre, 30.0f);
    }
    if (imgFoto && datosBot && !datosBot->sprite.empty()) {
        imgFoto->texture = datosBot->sprite;
        imgFoto->textureRef = nullptr;
    }
    Mostrar(goCartonesEditar, false);
    Mostrar(goCartonesInfo, true);
    Mostrar(goMarcaBot, true);
    MostrarLleno();
    numCartones = 1;
    // Below the player: a whole number in [1, player's level); 1 while the player is at level 1.
    const int32_t nivel = engine::Random::Range(1, std::max(1, NivelJugador()));
    // The character is shared, so other holders of the same pointer see this level too.
    if (datosBot)
        datosBot->nivel = nivel;
    usuario = Usuario{};
    usuario.nombre = nombre;
    usuario.nivel = nivel;
    if (txtNivel)
        txtNivel->text = TextoNivel(nivel);
    Mostrar(goReady, true);
    Mostrar(goNotReady, false);
    Mostrar(goBackgroundPropioUsuario, false);
    for (engine::Label* l : lTxtCartones)
        if (l)
            l->text = std::to_string(numCartones);
    engine::Trace::Emit("bot_seat", {{"name", nombre}, {"level", nivel}});
}

void Ctrl_UsuarioSala::ClickAddCarton() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    // The limits are tested here as well as on the button. The count can rise from 3 to 4 but not
    // beyond, nor past the wallet: starting at 1 with 2 cards owned, the second press changes
    // nothing.
    if (numCartones <= 3 && numCartones < Cartera()) {
        ++numCartones;
        ActNumCartones(numCartones);
    }
    ActualizarBotonesAddCartones();
}

void Ctrl_UsuarioSala::ClickRemoveCarton() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
    if (numCartones > 1) {
        --numCartones;
        ActNumCartones(numCartones);
    }
    ActualizarBotonesAddCartones();
}

void Ctrl_UsuarioSala::IniciarCartones(int32_t n) {
    // Takes n as it comes, without the wallet cap of the other paths, and writes it to the
    // GameManager without asking EsPropia.
    numCartones = n;
    if (GameManager::Instance)
        GameManager::Instance->numCartones = n;
    for (engine::Label* l : lTxtCartones)
        if (l)
            l->text = std::to_string(n);
    ActualizarBotonesAddCartones();
}

void Ctrl_UsuarioSala::ActNumCartones(int32_t n) {
    if (!bot && EsPropia() && GameManager::Instance)
        GameManager::Instance->numCartones = n;
    for (engine::Label* l : lTxtCartones)
        if (l)
            l->text = std::to_string(n);
}

void Ctrl_UsuarioSala::ActualizarBotonesAddCartones() {
    EstadoBoton(goBotRemoveCarton, numCartones > 1);
    // The same limits as in ClickAddCarton, so the button looks enabled exactly when a press would
    // add a card.
    EstadoBoton(goBotAddCarton, numCartones <= 3 && Cartera() >= numCartones + 1);
}
