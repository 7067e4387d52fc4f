/*
 * Builds the lobby's node tree in code and connects it to one Ctrl_Sala. Data goes to the screen
 * through the labels, nodes and fade groups stored in the controller's fields, and presses come
 * back through handlers that hold a plain pointer to it, so the controller must live as long as
 * its buttons. Member rows are not made up front: the controller receives a builder and calls it
 * with the parent for a new row. Creation order matters, because later siblings cover earlier
 * ones: background first, popups last.
 */
#include "online/EscenaSala.h"

#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/ScrollList.h"
#include "engine/Tween.h"
#include "online/Ctrl_FilaSala.h"
#include "online/Ctrl_Sala.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/PlayerRowParts.h"
#include "ui/TexturasMesa.h"

#include <functional>
#include <string>

using namespace engine;
namespace E = EstiloMesa;

namespace {

using UI::AlPulsar;
using UI::Forma;
using UI::Nodo;
using UI::PanelConBorde;
using UI::Texto;
using UI::TextoTraducido;

// The positions inside a row are fixed numbers measured against this size (62 is half of 124, and
// the ready marks sit at x 596 of 640), so a change here means moving them too.
constexpr Vec2 kTamFila{640.0f, 124.0f};

// A pill button with a face and a shadow; its fade group dims it when disabled.
CanvasGroup& Pastilla(Node& padre, const std::string& nombre, Vec2 centro, Vec2 tam, Color color,
                      const std::string& codigo, const std::string& ingles, std::function<void()> accion) {
    Node& n = Nodo(padre, nombre, centro, tam);
    auto& grupo = n.AddComponent<CanvasGroup>();
    // Made before the face so that it lies behind it. It has the same size but sits 7 lower, which
    // leaves a dark rim under the pill. A radius of half the height gives fully round ends: 60 for
    // a height of 120.
    Node& sombra = Nodo(n, "Sombra", tam * 0.5f + Vec2{0, 7}, tam);
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.4f}, tam.y * 0.5f);
    Node& cara = Nodo(n, "Cara", tam * 0.5f, tam);
    Forma(cara, Image::Shape::RoundedRect, color, tam.y * 0.5f, true);
    // A highlight strip on the upper part of the face, a quarter of the way from the face colour
    // to white. For a 460 x 120 pill it is 430 wide and 40.8 high, centred at y 36, and its radius
    // is again half its own height.
    Node& brillo = Nodo(n, "Brillo", {tam.x * 0.5f, tam.y * 0.3f}, {tam.x - 30, tam.y * 0.34f});
    Forma(brillo, Image::Shape::RoundedRect, Color::Lerp(color, Color::White(), 0.25f), tam.y * 0.17f);
    Node& t = Nodo(n, "Texto", tam * 0.5f, tam);
    TextoTraducido(t, codigo, tam.y * 0.42f, Color::White(), true, ingles).shadow = true;
    AlPulsar(n, std::move(accion));
    return grupo;
}

// Makes one member row and returns its controller with the fields filled in. Name, picture, level
// and counts hold placeholders until the controller writes real values.
Ctrl_FilaSala& ConstruirFila(Node& lista) {
    Node& fila = Nodo(lista, "Fila", {kTamFila.x * 0.5f, kTamFila.y * 0.5f}, kTamFila);
    auto& ctrl = fila.AddComponent<Ctrl_FilaSala>();
    // The card buttons' lambdas copy this pointer, so they remain usable after the function
    // returns, for as long as the component exists.
    Ctrl_FilaSala* c = &ctrl;

    // The gold plate behind the user's own row. It is 10 larger than the row on both axes and made
    // before the panel that covers it, so just a border 5 wide shows on each side.
    Node& propio = Nodo(fila, "FondoPropio", kTamFila * 0.5f, kTamFila + Vec2{10, 10});
    Forma(propio, Image::Shape::RoundedRect, E::kOro, 32);
    ctrl.goBackgroundPropioUsuario = &propio;
    PanelConBorde(fila, "Panel", kTamFila * 0.5f, kTamFila, 28, E::kPanel, E::kPanelBorde, 3);

    // A gold disc of 96 under a picture of 88 leaves a ring 4 wide. Children are placed from the
    // parent's top left corner, so {48, 48} is the middle of the disc.
    Node& marco = Nodo(fila, "Marco", {70, 62}, {96, 96});
    Forma(marco, Image::Shape::Circle, E::kOro);
    Node& foto = Nodo(marco, "Foto", {48, 48}, {88, 88});
    auto& imgFoto = foto.AddComponent<Image>();
    imgFoto.texture = "pictures/avatar_default.png";
    imgFoto.shape = Image::Shape::Circle;
    imgFoto.raycastTarget = false;
    ctrl.imgFoto = &imgFoto;
    Node& lider = Nodo(marco, "Lider", {48, -4}, {56, 40});
    Texto(lider, "\xE2\x99\x9B", 36, E::kOro, true).shadow = true; // ♛
    ctrl.goLider = &lider;

    Node& nombre = Nodo(fila, "Nombre", {236, 44}, {200, 46});
    auto& ln = Texto(nombre, "", 28, Color::White(), true);
    ln.align = Label::Align::Left;
    ln.shadow = true;
    ctrl.txtNombre = &ln;
    Node& nivel = Nodo(fila, "Nivel", {186, 88}, {100, 34});
    Forma(nivel, Image::Shape::RoundedRect, E::kPanelBorde, 17);
    Node& nivelIcono = Nodo(nivel, "Estrella", {20, 17}, {30, 30});
    Texto(nivelIcono, "\xE2\x98\x85", 22, E::kOro, true); // ★
    Node& nivelTxt = Nodo(nivel, "Texto", {60, 17}, {64, 34});
    ctrl.txtNivel = &Texto(nivelTxt, "1", 22, E::kOro, true);

    // The card count as information (the others) or with minus and plus (the own row); the
    // ready marks. The bots room's pieces, at this row's smaller size.
    const UI::CardCountParts cartones = UI::BuildCardCount(
        fila, {470, 62}, {470, 62}, 0.85f, [c] { c->ClickRemoveCarton(); }, [c] { c->ClickAddCarton(); });
    // The list receives two labels for the same count, first the read-only one and then the one
    // between minus and plus. Both versions sit at the same spot, so the controller has to show
    // one and hide the other.
    ctrl.lTxtCartones.push_back(cartones.infoCount);
    ctrl.goCartonesInfo = cartones.info;
    // For minus and plus the controller gets the fade group instead of the node, so a button can
    // be dimmed while it keeps its place.
    ctrl.goBotRemoveCarton = cartones.minus->GetComponent<CanvasGroup>();
    ctrl.lTxtCartones.push_back(cartones.editorCount);
    ctrl.goBotAddCarton = cartones.plus->GetComponent<CanvasGroup>();
    ctrl.goCartonesEditar = cartones.editor;
    const UI::ReadyMarks marcas = UI::BuildReadyMarks(fila, {596, 62}, 52);
    ctrl.goReady = marcas.ready;
    ctrl.goNotReady = marcas.notReady;

    // A new row claims nothing yet: neither the own-row plate nor a ready mark shows until the
    // controller has the member's state.
    propio.SetActive(false);
    marcas.ready->SetActive(false);
    marcas.notReady->SetActive(false);
    // The row pops in: it starts at 90 % and grows to full size in a quarter of a second. OutBack
    // runs slightly past 1.0 before it settles.
    fila.scale = {0.9f, 0.9f};
    Tweens::Scale(fila, 1.0f, 0.25f).Ease(Ease::OutBack);
    return ctrl;
}

// Makes a popup: a full-screen veil with a bordered card in its middle. The veil is returned, so
// hiding it hides the card as well. Callers reach the card with ChildAt(0), so it must stay the
// veil's first child.
Node& ConstruirVentana(Node& raiz, const std::string& nombre, Vec2 tam) {
    Node& velo = Nodo(raiz, nombre, kDesignSize * 0.5f, kDesignSize);
    // The veil takes the pointer itself, which keeps presses off the lobby underneath while the
    // popup is open.
    Forma(velo, Image::Shape::Rect, E::kVelo, 0.0f, true);
    PanelConBorde(velo, "Ventana", kDesignSize * 0.5f, tam, 30, E::kPanel, E::kOro, 4);
    return velo;
}

} // namespace

Ctrl_Sala& ConstruirSala(Node& raiz) {
    // The controller has its own empty node, apart from the pieces it shows and hides, so hiding
    // one of them never switches the controller off.
    Node& nodoSala = Nodo(raiz, "Sala", kDesignSize * 0.5f, {0, 0});
    auto& sala = nodoSala.AddComponent<Ctrl_Sala>();
    Ctrl_Sala* s = &sala;

    Node& fondo = Nodo(raiz, "Fondo", kDesignSize * 0.5f, kDesignSize);
    auto& fi = fondo.AddComponent<Image>();
    fi.textureRef = TexturasMesa::Fondo();
    // The picture covers the whole screen, so it must not count as a target for the pointer.
    fi.raycastTarget = false;

    // Top bar: leave, title, wallet.
    Node& barra = Nodo(raiz, "BarraSuperior", {360, 70}, {720, 140});
    Node& atras = PanelConBorde(barra, "BotSalir", {66, 70}, {96, 92}, 26, E::kPanel, E::kPanelBorde, 3);
    Node& atrasT = Nodo(atras, "T", {48, 46}, {96, 92});
    Texto(atrasT, UI::kGlifoVolver, 38, Color::White(), true);
    AlPulsar(atras, [s] { s->ClickSalirSala(); });
    Node& titulo = Nodo(barra, "Titulo", {360, 70}, {380, 80});
    TextoTraducido(titulo, "escena_sala", 42, E::kOro, true, "Online room").shadow = true;
    Node& cartera = PanelConBorde(barra, "Cartera", {624, 70}, {150, 76}, 38, E::kPanel, E::kOro, 3);
    Node& carteraIcono = Nodo(cartera, "Carton", {40, 38}, {50, 50});
    carteraIcono.AddComponent<Image>().textureRef = TexturasMesa::IconoCarton();
    carteraIcono.GetComponent<Image>()->raycastTarget = false;
    Node& carteraTxt = Nodo(cartera, "Cantidad", {100, 38}, {84, 60});
    // Shows 0 until the controller writes the wallet's amount.
    sala.txtNumCartones = &Texto(carteraTxt, "0", 34, Color::White(), true);

    // The room code, with the share button beside it (creator).
    Node& codigo = PanelConBorde(raiz, "Codigo", {360, 210}, {640, 104}, 30, E::kPanel, E::kOro, 3);
    // The panel is 640 wide. The caption and the code share the left part, x 20 to 320, and the
    // share button takes x 390 to 610.
    Node& codigoEt = Nodo(codigo, "Etiqueta", {170, 30}, {300, 36});
    TextoTraducido(codigoEt, "sala_codigo", 24, E::kTextoSuave, true, "Room code");
    Node& codigoTxt = Nodo(codigo, "Texto", {170, 68}, {300, 56});
    auto& lCodigo = Texto(codigoTxt, "", 46, E::kOro, true);
    lCodigo.shadow = true;
    sala.txtIdSala = &lCodigo;
    // The pill sits inside a node of its own, so the controller can remove the whole button by
    // hiding that node, where the ready and start buttons hand over a fade group.
    Node& compartir = Nodo(codigo, "BotCompartir", {500, 52}, {220, 80});
    Pastilla(compartir, "Boton", {110, 40}, {210, 76}, E::kPanelBorde, "sala_compartir", "Share",
             [s] { s->MostrarCompartir(true); });
    sala.goBotCompartir = &compartir;

    // The members, in entry order.
    Node& lista = Nodo(raiz, "Usuarios", {360, 640}, {680, 700});
    // Five rows of 124 with four gaps of 12 take 668 of the 700 available; a sixth brings it to
    // 804 and needs scrolling.
    auto& vl = lista.AddComponent<ScrollList>();
    vl.spacing = 12.0f;
    vl.padding = 8.0f;
    sala.vlUsuarios = &vl;
    // Captures nothing, so the controller can keep it and call it whenever a member enters.
    sala.pfUsuarioSala = [](Node& padre) -> Ctrl_FilaSala& { return ConstruirFila(padre); };

    // The quick chat's place, between the list and the buttons.
    sala.goHuecoChat = &Nodo(raiz, "HuecoChat", {360, 1040}, {680, 90});

    // The ready and start buttons have the same position and size, and start, made second, lies on
    // top. Both are left active here, so which one the player sees is the controller's choice.
    sala.goBotReady = &Pastilla(raiz, "BotReady", {360, 1160}, {460, 120}, E::kVerde, "sala_listo", "READY",
                                [s] { s->ClickReady(); });
    sala.goBotIniciar = &Pastilla(raiz, "BotIniciar", {360, 1160}, {460, 120}, E::kOroOscuro, "sala_iniciar", "START",
                                  [s] { s->ClickIniciar(); });

    // The share popup: the code and the share action.
    Node& pu = ConstruirVentana(raiz, "CompartirPU", {600, 460});
    // The card, not the veil: the positions below are measured from the card's corner.
    Node& ventana = *pu.ChildAt(0);
    Node& puTitulo = Nodo(ventana, "Titulo", {300, 60}, {540, 60});
    TextoTraducido(puTitulo, "sala_compartir", 40, E::kOro, true, "Share");
    Node& puInfo = Nodo(ventana, "Info", {300, 150}, {520, 110});
    TextoTraducido(puInfo, "sala_compartir_info", 26, E::kTexto, false,
                   "Send this code to your friends so they can join.")
        .wrap = true;
    Node& puCodigo = Nodo(ventana, "Codigo", {300, 240}, {520, 70});
    auto& lPuCodigo = Texto(puCodigo, "", 56, E::kOro, true);
    // This button performs the share, while the lobby's own share button just opens this popup.
    Pastilla(ventana, "BotCompartirAccion", {300, 330}, {380, 96}, E::kVerde, "sala_compartir", "Share",
             [s] { s->ClickCompartir(); });
    Pastilla(ventana, "BotCerrarCompartir", {300, 420}, {240, 70}, E::kPanelBorde, "sala_cerrar", "Close",
             [s] { s->MostrarCompartir(false); });
    sala.compartirPU = &pu;
    // The popup's code follows the lobby's.
    struct CodigoCompartir : Component {
        // Both labels belong to the node tree and are borrowed here. The source lies outside the
        // popup, in the lobby's code panel.
        Label* origen = nullptr;
        Label* destino = nullptr;
        void Update() override {
            // Polling lets a code that arrives late or changes reach the popup without a call from
            // the controller. The comparison keeps the label from being rewritten when nothing
            // changed: a new code is copied once, and after that the texts are equal.
            if (origen && destino && destino->text != origen->text)
                destino->text = origen->text;
        }
    };
    auto& cc = pu.AddComponent<CodigoCompartir>();
    cc.origen = &lCodigo;
    cc.destino = &lPuCodigo;
    pu.SetActive(false);

    // The host-left notice.
    Node& host = ConstruirVentana(raiz, "HostLeft", {600, 260});
    // The two notices below have no button of their own, so the controller both opens and closes
    // them. Their veil covers the lobby in the meantime.
    Node& hostTxt = Nodo(*host.ChildAt(0), "Texto", {300, 130}, {540, 200});
    TextoTraducido(hostTxt, "codigo_hostleaved", 38, E::kTexto, true, "The host has left the room.").wrap = true;
    host.SetActive(false);
    sala.hoHostLeft = &host;
    Node& llena = ConstruirVentana(raiz, "SalaLlena", {600, 260});
    Node& llenaTxt = Nodo(*llena.ChildAt(0), "Texto", {300, 130}, {540, 200});
    TextoTraducido(llenaTxt, "sala_llena", 38, E::kTexto, true, "This room is full.").wrap = true;
    llena.SetActive(false);
    sala.hoSalaLlena = &llena;

    // The card-count popup, on top of everything, without the bots row.
    Ctrl_CartonesPU& cpu = ConstruirCartonesPU(raiz);
    if (cpu.goFilaBots)
        cpu.goFilaBots->SetActive(false);
    sala.cartonesPU = &cpu;
    // The handler is shared by the class, not held by this popup, so building another lobby
    // replaces it. It looks up the current lobby at the moment of the call instead of keeping `s`,
    // and a call without a lobby does nothing.
    Ctrl_CartonesPU::IniciarCartonesHandler() = [](int32_t n) {
        if (Ctrl_Sala::Instance)
            Ctrl_Sala::Instance->IniciarCartonesLocal(n);
    };
    return sala;
}

// The returned controller can be ignored because the node tree holds it.
void ConstruirEscenaSala(Scene& scene) { ConstruirSala(scene.Root()); }
