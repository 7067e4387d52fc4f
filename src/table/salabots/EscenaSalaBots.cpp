/*
 * Assembles the bots room as a node tree and wires it to its controller, which receives the rows,
 * the wallet label, the Play button and the popup as plain pointers. Later siblings lie over
 * earlier ones, so the background is made early and the popup last. Presses reach the controller
 * and the rows through small lambdas, while the popup's chosen count travels through a static
 * handler to the local player's row. An entrance component then slides the finished pieces in from
 * outside. Positions give a child's centre, measured from its parent's top-left corner.
 */
#include "table/salabots/EscenaSalaBots.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/Tween.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "shell/AudioManager.h"
#include "shell/RotateUI.h"
#include "shell/SetText.h"
#include "table/salabots/Ctrl_SalaBots.h"
#include "table/salabots/Ctrl_UsuarioSala.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/PlayerRowParts.h"
#include "ui/TexturasMesa.h"

#include <array>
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

// ---------------------------------------------------------------- one row

constexpr Vec2 kTamFila{640.0f, 176.0f};

// Builds the empty and the filled look of a seat over each other and records every part that
// Ctrl_UsuarioSala switches or writes to. The row's methods tolerate null views, so a part
// forgotten here fails silently: it just never changes. The index only goes into the node's name;
// y is the row's centre.
Ctrl_UsuarioSala& ConstruirFila(Node& padre, int indice, float y) {
    Node& fila = Nodo(padre, "Fila" + std::to_string(indice), {360, y}, kTamFila);
    auto& ctrl = fila.AddComponent<Ctrl_UsuarioSala>();
    // The minus and plus actions capture this pointer. Their buttons sit under the same row node
    // that holds the component.
    Ctrl_UsuarioSala* c = &ctrl;

    // The own row: a gold rim and a warm glow under the panel.
    Node& propio = Nodo(fila, "FondoPropio", kTamFila * 0.5f, kTamFila + Vec2{14, 14});
    // The shape is 14 larger than the row, so it reaches 7 pixels past each side. The panel's own
    // rim covers 3 of them, which leaves 4 pixels of gold in sight.
    Forma(propio, Image::Shape::RoundedRect, E::kOro, 40);
    Node& brillo = Nodo(propio, "Brillo", (kTamFila + Vec2{14, 14}) * 0.5f, kTamFila + Vec2{40, 40});
    Forma(brillo, Image::Shape::RoundedRect, E::kOro.WithAlpha(0.18f), 52);
    brillo.SetAsFirstSibling();
    ctrl.goBackgroundPropioUsuario = &propio;
    Node& panel = PanelConBorde(fila, "Panel", kTamFila * 0.5f, kTamFila, 34, E::kPanel, E::kPanelBorde, 3);
    // A lighter band at the top gives the panel some depth.
    Node& banda = Nodo(panel, "Banda", {kTamFila.x * 0.5f, 36}, {kTamFila.x - 24, 52});
    Forma(banda, Image::Shape::RoundedRect, Color::Lerp(E::kPanel, Color::White(), 0.05f), 24);

    // Empty seat: a dashed-looking ring with a spinner and a waiting line.
    Node& vacio = Nodo(fila, "Vacio", kTamFila * 0.5f, kTamFila);
    Node& asiento = Nodo(vacio, "Asiento", {96, 88}, {116, 116});
    auto& aro = Forma(asiento, Image::Shape::Ring, E::kPanelBorde);
    aro.ringThickness = 5;
    Node& giro = Nodo(asiento, "Giro", {58, 58}, {116, 116});
    auto& giroImg = Forma(giro, Image::Shape::Ring, E::kOro.WithAlpha(0.8f));
    giroImg.ringThickness = 5;
    // Only 22% of the ring is drawn, an arc of about 79 degrees; a full ring would show no
    // movement when RotateUI turns it.
    giroImg.fillAmount = 0.22f;
    giroImg.fillMethod = Image::Fill::Radial360;
    giro.AddComponent<RotateUI>().rotationSpeed = 240.0f;
    Node& interrogacion = Nodo(asiento, "Q", {58, 60}, {116, 116});
    Texto(interrogacion, "?", 54, E::kPanelBorde, true);
    Node& espera = Nodo(vacio, "Esperando", {400, 88}, {420, 60});
    auto& le = TextoTraducido(espera, "salabots_esperando", 28, E::kTextoSuave, false, "Waiting for a player...");
    le.align = Label::Align::Left;
    ctrl.goVacio = &vacio;

    // Filled seat.
    Node& usuario = Nodo(fila, "Usuario", kTamFila * 0.5f, kTamFila);
    Node& marco = Nodo(usuario, "Marco", {96, 88}, {128, 128});
    Forma(marco, Image::Shape::Circle, E::kOro);
    // A picture of 118 on a disc of 128 leaves a gold frame 5 pixels wide.
    Node& foto = Nodo(marco, "Foto", {64, 64}, {118, 118});
    auto& imgFoto = foto.AddComponent<Image>();
    // Stays in place when the player has no photo to load or the bot has no picture of its own.
    imgFoto.texture = "pictures/avatar_default.png";
    imgFoto.shape = Image::Shape::Circle;
    imgFoto.raycastTarget = false;
    ctrl.imgFoto = &imgFoto;
    // The bot mark: a gear badge on the picture.
    Node& marca = Nodo(marco, "MarcaBot", {108, 106}, {50, 50});
    Forma(marca, Image::Shape::Circle, E::kPanelBorde);
    Node& marcaAro = Nodo(marca, "Aro", {25, 25}, {50, 50});
    Forma(marcaAro, Image::Shape::Ring, Color::White()).ringThickness = 3;
    Node& engranaje = Nodo(marca, "T", {25, 26}, {50, 50});
    Texto(engranaje, "\xE2\x9A\x99", 30, Color::White(), true); // ⚙
    ctrl.goMarcaBot = &marca;
    Node& lider = Nodo(marco, "Lider", {64, -6}, {60, 44});
    Texto(lider, "\xE2\x99\x9B", 40, E::kOro, true); // ♛
    ctrl.goLider = &lider;

    // This width of 204 is what Ajustar fits the name into, and the label's 30 is the size it
    // starts from. The box ends at x = 384, just short of the card editor, whose left edge is at
    // 516 - 130 = 386, so widening either one makes them meet.
    Node& nombre = Nodo(usuario, "Nombre", {282, 66}, {204, 50});
    auto& ln = Texto(nombre, "", 30, Color::White(), true);
    ln.align = Label::Align::Left;
    ln.shadow = true;
    ctrl.txtNombre = &ln;
    Node& nivel = Nodo(usuario, "Nivel", {248, 116}, {136, 40});
    Forma(nivel, Image::Shape::RoundedRect, E::kPanelBorde, 20);
    Node& nivelTxt = Nodo(nivel, "Texto", {68, 20}, {132, 40});
    ctrl.txtNivel = &Texto(nivelTxt, "", 22, E::kOro, true);

    // Card count, as information (bots) or with minus and plus (the own row); ready marks.
    const UI::CardCountParts cartones = UI::BuildCardCount(
        usuario, {500, 88}, {516, 88}, 1.0f, [c] { c->ClickRemoveCarton(); }, [c] { c->ClickAddCarton(); });
    // Both figures go into one list, so a change of count updates the two of them, whichever piece
    // is visible.
    ctrl.lTxtCartones.push_back(cartones.infoCount);
    ctrl.goCartonesInfo = cartones.info;
    ctrl.goBotRemoveCarton = cartones.minus;
    ctrl.lTxtCartones.push_back(cartones.editorCount);
    ctrl.goBotAddCarton = cartones.plus;
    ctrl.goCartonesEditar = cartones.editor;
    // The marks share their centre with the plus button: the editor starts at 386 and plus sits
    // 212 further in, at 598. They can't be shown together with the editor, which is why
    // IniciarUsuarioLocal hides both marks.
    const UI::ReadyMarks marcas = UI::BuildReadyMarks(usuario, {598, 88}, 56);
    ctrl.goReady = marcas.ready;
    ctrl.goNotReady = marcas.notReady;
    ctrl.goUsuario = &usuario;

    // A new row starts as an empty seat, in agreement with m_ocupada being false; Vacio is left
    // active.
    usuario.SetActive(false);
    propio.SetActive(false);
    return ctrl;
}

// Rows and bars slide in when the room opens.
class EntradaSalaBots : public Component {
public:
    std::vector<std::pair<Node*, Vec2>> deslizar; // node, offset it starts from
    void Start() override {
        float retraso = 0.0f;
        for (auto& [n, desde] : deslizar) {
            // The built position is the goal, so the layout must be final before Start runs. A row
            // centred at x = 360 with an offset of 760 begins at 1120, its left edge at 800 and so
            // beyond the 720 wide layout.
            const Vec2 destino = n->position;
            n->position = destino + desde;
            Tweens::Move(*n, destino, 0.45f).Ease(Ease::OutBack).Delay(retraso);
            // Each piece sets off 0.06 seconds after the one before; with six pieces the last
            // waits 0.3 seconds and arrives at 0.75.
            retraso += 0.06f;
        }
    }
};

} // namespace

Ctrl_SalaBots& ConstruirSalaBots(Node& raiz) {
    // The controller first: its Update takes the back key.
    Node& nodoSala = Nodo(raiz, "SalaBots", kDesignSize * 0.5f, {0, 0});
    auto& sala = nodoSala.AddComponent<Ctrl_SalaBots>();
    Ctrl_SalaBots* s = &sala;

    Node& fondo = Nodo(raiz, "Fondo", kDesignSize * 0.5f, kDesignSize);
    auto& fi = fondo.AddComponent<Image>();
    fi.textureRef = TexturasMesa::Fondo();
    fi.raycastTarget = false;
    // Each entry is centre x, centre y and diameter of a faint disc over the background.
    const std::array<std::array<float, 3>, 5> luces{
        {{100, 300, 240}, {640, 560, 180}, {90, 960, 200}, {630, 1120, 260}, {360, 40, 320}}};
    for (size_t i = 0; i < luces.size(); ++i) {
        Node& l = Nodo(raiz, "Luz" + std::to_string(i), {luces[i][0], luces[i][1]}, {luces[i][2], luces[i][2]});
        Forma(l, Image::Shape::Circle, Color{0.6f, 0.45f, 1.0f, 0.07f});
    }

    // Top bar: back, title, wallet.
    Node& barra = Nodo(raiz, "BarraSuperior", {360, 70}, {720, 140});
    Node& atras = PanelConBorde(barra, "BotAtras", {66, 70}, {96, 92}, 26, E::kPanel, E::kPanelBorde, 3);
    Node& atrasT = Nodo(atras, "T", {48, 46}, {96, 92});
    Texto(atrasT, UI::kGlifoVolver, 38, Color::White(), true);
    // The plain pointer holds because the controller and this button live under the same root.
    AlPulsar(atras, [s] { s->ClickBack(); });
    Node& titulo = Nodo(barra, "Titulo", {360, 70}, {380, 80});
    auto& lt = TextoTraducido(titulo, "salabots_titulo", 42, E::kOro, true, "Play vs bots");
    lt.shadow = true;
    Node& cartera = PanelConBorde(barra, "Cartera", {624, 70}, {150, 76}, 38, E::kPanel, E::kOro, 3);
    Node& carteraIcono = Nodo(cartera, "Carton", {40, 38}, {50, 50});
    carteraIcono.AddComponent<Image>().textureRef = TexturasMesa::IconoCarton();
    carteraIcono.GetComponent<Image>()->raycastTarget = false;
    Node& carteraTxt = Nodo(cartera, "Cantidad", {100, 38}, {84, 60});
    sala.txtNumCartones = &Texto(carteraTxt, "0", 34, Color::White(), true);

    Node& subtitulo = Nodo(raiz, "Subtitulo", {360, 186}, {640, 50});
    TextoTraducido(subtitulo, "salabots_subtitulo", 30, E::kTextoSuave, true, "Players at your table");
    Node& filete = Nodo(raiz, "Filete", {360, 222}, {300, 5});
    Forma(filete, Image::Shape::RoundedRect, E::kOro.WithAlpha(0.8f), 2.5f);

    // The four seats.
    Node& filas = Nodo(raiz, "Filas", kDesignSize * 0.5f, kDesignSize);
    // The centres fall at 340, 540, 740 and 940; rows 176 high leave gaps of 24. The list keeps
    // the order from top to bottom, and the popup below relies on entry 0 being the player's seat.
    for (int i = 0; i < 4; ++i)
        sala.lCtrlUsuarios.push_back(&ConstruirFila(filas, i, 340.0f + 200.0f * static_cast<float>(i)));

    // Play.
    Node& jugar = Nodo(raiz, "BotJugar", {360, 1130}, {460, 128});
    // One fade group on the button's root can dim the shadow, the faces and the caption together.
    jugar.AddComponent<CanvasGroup>();
    Node& sombra = Nodo(jugar, "Sombra", Vec2{230, 64} + Vec2{0, 8}, {460, 128});
    Forma(sombra, Image::Shape::RoundedRect, Color{0, 0, 0, 0.4f}, 64);
    Node& base = Nodo(jugar, "Base", {230, 64}, {460, 128});
    // The only part of the button that takes touches. It has the full 460 by 128, so a press on
    // the dark edge counts too.
    Forma(base, Image::Shape::RoundedRect, E::kOroOscuro, 64, true);
    // The face covers heights 1 to 115 of 128, which leaves 13 pixels of dark gold below it as the
    // button's thickness.
    Node& cara = Nodo(jugar, "Cara", {230, 58}, {450, 114});
    Forma(cara, Image::Shape::RoundedRect, E::kOro, 57);
    Node& brilloJ = Nodo(jugar, "Brillo", {230, 36}, {420, 44});
    Forma(brilloJ, Image::Shape::RoundedRect, Color::Lerp(E::kOro, Color::White(), 0.25f), 22);
    Node& jt = Nodo(jugar, "Texto", {230, 60}, {440, 110});
    TextoTraducido(jt, "salabots_jugar", 58, E::kNumero, true, "PLAY");
    AlPulsar(jugar, [s] { s->ClickJugar(); });
    sala.goBotPlay = &jugar;

    Node& info = Nodo(raiz, "Info", {360, 1240}, {640, 50});
    TextoTraducido(info, "salabots_info", 24, E::kTextoSuave, false, "Bots play with one hidden card.");

    // The rows are fetched by child index, so this has to follow the loop that makes them, and
    // nothing else may be put under Filas before them. The bar drops from above, the rows come
    // from the right and Play rises from below; the order of the list sets the delays.
    nodoSala.AddComponent<EntradaSalaBots>().deslizar = {
        {&barra, {0, -160}},          {filas.ChildAt(0), {760, 0}}, {filas.ChildAt(1), {760, 0}},
        {filas.ChildAt(2), {760, 0}}, {filas.ChildAt(3), {760, 0}}, {&jugar, {0, 260}},
    };

    // The set-up popup, on top of everything; its window flies into the player's seat.
    Ctrl_CartonesPU& pu = ConstruirCartonesPU(raiz);
    pu._salaBots = &sala;
    sala.cartonesPU = &pu;
    // Read while the row still has its built position. Once the entrance starts, the row stands
    // 760 pixels to the right and the popup would aim there.
    if (pu.goPosCerrar)
        pu.goPosCerrar->SetWorldPosition(sala.lCtrlUsuarios[0]->GetNode().WorldCenter());
    // The handler is reached through a static function and not through this popup, so it captures
    // no row and looks up usuarioLocal at each call. With no local row the choice is dropped.
    Ctrl_CartonesPU::IniciarCartonesHandler() = [](int32_t n) {
        if (Ctrl_UsuarioSala::usuarioLocal)
            Ctrl_UsuarioSala::usuarioLocal->IniciarCartones(n);
    };
    return sala;
}

void ConstruirEscenaSalaBots(Scene& scene) { ConstruirSalaBots(scene.Root()); }
