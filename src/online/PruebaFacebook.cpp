/*
 * Builds a test screen for social login where the actions are just reported: a button writes the
 * action's name and then the message that the service is not available. Nothing is logged in,
 * shared or fetched. All output goes through Escribir, which sends a line to the trace and puts it
 * on the on-screen log.
 */
#include "online/PruebaFacebook.h"

#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Trace.h"
#include "online/PiezasOnline.h"
#include "shell/AudioManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "ui/EstiloMesa.h"

#include <functional>

using engine::Node;
namespace E = EstiloMesa;

void Ctrl_PruebasFB::Start() {
    // The kit the screen would start does not exist here.
    engine::Log().info("PruebaFacebook: {}", kNoDisponible);
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::Update() {
    // Checked each frame. None of the buttons built below calls ClickVolver, so they offer no way
    // back to the menu.
    if (engine::Input::BackPressed())
        ClickVolver();
}

void Ctrl_PruebasFB::Escribir(const std::string& linea) {
    engine::Trace::Emit("social_test", {{"line", linea}});
    // New lines go on top, so after a login press the log shows the unavailable message first and
    // "-AuthCallback" under it. The trace keeps the order of the calls, and gets the line even
    // when there is no label.
    if (txtLog)
        txtLog->text = linea + "\n" + txtLog->text;
}

// Like the other actions, writes a marker first and the result second, so the trace shows which
// button the message belongs to.
void Ctrl_PruebasFB::ClickLogin() {
    Escribir("-AuthCallback");
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::ClickShare() {
    Escribir("-Share");
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::ClickLogOut() {
    Escribir("-ClickLogOut");
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::ClickFoto() {
    Escribir("-Foto");
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::ClickFriends() {
    Escribir("-Amigos");
    Escribir(kNoDisponible);
}

void Ctrl_PruebasFB::ClickVolver() {
    // Without a GameManager the request is dropped and the screen stays.
    if (GameManager::Instance)
        GameManager::Instance->CambiarEscena("Menu");
}

namespace {

Node& Accion(Node& padre, const std::string& nombre, float y, const std::string& texto, std::function<void()> fn) {
    Node& b = PiezasOnline::Caja(padre, nombre, {0, y}, {460, 96}, E::kPanelBorde, 48);
    b.GetComponent<engine::Image>()->raycastTarget = true;
    PiezasOnline::Caja(b, "Cara", {0, -4}, {450, 84}, E::kPanel, 42);
    UI::Texto(UI::Hijo(b, "Texto", {0, -4}, {420, 80}), texto, 32, E::kTexto, true);
    // The action is moved into the handler, which then owns it. UI::Click runs before the action,
    // so it also happens when the action leaves the screen.
    UI::AlPulsar(b, [fn = std::move(fn)] {
        UI::Click();
        fn();
    });
    return b;
}

} // namespace

void ConstruirEscenaPruebaFacebook(engine::Scene& scene) {
    Node& root = scene.Root();
    Escenas::CrearFondo(root);
    // The controller sits on the scene's root, so the pointer held by the buttons lasts as long as
    // the scene's tree.
    auto& c = root.AddComponent<Ctrl_PruebasFB>();
    Ctrl_PruebasFB* pc = &c;
    auto& titulo = UI::Texto(UI::Hijo(root, "Titulo", {0, -560}, {640, 90}), "Social login test", 46, E::kOro, true);
    titulo.shadow = true;
    Node& marco = UI::Hijo(root, "Retrato", {0, -420}, {150, 150});
    UI::Forma(marco, engine::Image::Shape::Circle, E::kOro);
    Node& foto = UI::Hijo(marco, "Imagen", {0, 0}, {140, 140});
    c.imgFoto = &UI::Forma(foto, engine::Image::Shape::Circle, E::kPanelBorde);
    // The five buttons are 110 apart and 96 high, which leaves gaps of 14. The last one ends at y
    // 218, above the log box, which starts at 260.
    Accion(root, "Login", -270, "Log in", [pc] { pc->ClickLogin(); });
    Accion(root, "Share", -160, "Share", [pc] { pc->ClickShare(); });
    Accion(root, "LogOut", -50, "Log out", [pc] { pc->ClickLogOut(); });
    Accion(root, "Foto", 60, "Photo", [pc] { pc->ClickFoto(); });
    Accion(root, "Friends", 170, "Friends", [pc] { pc->ClickFriends(); });
    Node& log = PiezasOnline::Caja(root, "Log", {0, 440}, {660, 360}, E::kPanel.WithAlpha(0.9f), 24);
    auto& texto = UI::Texto(UI::Hijo(log, "Texto", {0, 0}, {630, 340}), "", 24, E::kTextoSuave, false);
    texto.wrap = true;
    texto.align = engine::TextAlign::Left;
    // Text starts at the top edge, so the newest line is always in view and older ones move down.
    texto.valign = engine::TextVAlign::Top;
    c.txtLog = &texto;
}
