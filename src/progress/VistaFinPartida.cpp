// The look of the results screen: a gold-rimmed night-blue panel over the dimmed table with
// the player's level bar, the prizes won, the cards won, the claim buttons, and after the claim
// the standings with crowns plus home and replay.

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/Tween.h"
#include "progress/Ctrl_FInPosJugador.h"
#include "progress/Ctrl_FinPartida.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"
#include "shell/SetText.h"
#include "table/Ctrl_Bingo.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <cmath>

namespace {

using engine::Color;
using engine::Node;
using engine::Vec2;

using UI::Hijo;
using UI::Texto;
using UI::TextoTraducido;

// Adds a new image to the node and returns it, so a caller can chain a setting such as
// raycastTarget or keep the reference. The radius stays 0 for circles and plain rectangles.
engine::Image& Forma(Node& n, engine::Image::Shape forma, Color color, float radio = 0.0f) {
    auto& img = n.AddComponent<engine::Image>();
    img.shape = forma;
    img.color = color;
    img.cornerRadius = radio;
    return img;
}

/// A rounded button with a soft shadow, a face colour and a translated caption.
engine::Button& Boton(Node& padre, const char* nombre, Vec2 pos, Vec2 size, Color cara, const char* codigo,
                      Color colorTexto = EstiloMesa::kTexto) {
    // Children draw over their parent, so the shadow and the face are both children.
    Node& raiz = Hijo(padre, nombre, pos, size);
    // An opaque darker edge under the face: a see-through shadow would show through the
    // face's anti-aliased seams.
    Node& sombra = Hijo(raiz, "Sombra", {0, 6}, size);
    // Each channel drops to 55 percent, so a face channel of 0.8 gives an edge of 0.44, and alpha
    // is set to 1 whatever the face's alpha. The 6 units of vertical offset are what leaves this
    // edge showing.
    const Color borde{cara.r * 0.55f, cara.g * 0.55f, cara.b * 0.55f, 1.0f};
    Forma(sombra, engine::Image::Shape::RoundedRect, borde, size.y * 0.45f).raycastTarget = false;
    Node& frente = Hijo(raiz, "Cara", {0, 0}, size);
    Forma(frente, engine::Image::Shape::RoundedRect, cara, size.y * 0.45f);
    // The highlight scales with the button. At 270 by 104 it is 246 wide and about 37.4 high,
    // centred 22.9 above the middle, so it covers roughly 4 to 42 units above the centre and stays
    // inside the face's half height of 52. Its radius is half its own height, which rounds the
    // ends fully.
    Node& brillo = Hijo(raiz, "Brillo", {0, -size.y * 0.22f}, {size.x - 24, size.y * 0.36f});
    Forma(brillo, engine::Image::Shape::RoundedRect, Color{1, 1, 1, 0.18f}, size.y * 0.18f).raycastTarget = false;
    Node& txt = Hijo(raiz, "Texto", {0, 0}, UI::CajaRotulo(size));
    TextoTraducido(txt, codigo, 34, colorTexto, true).shadow = true;
    // The button component sits on the root, above shadow, face, highlight and caption, so
    // whatever is done to its node, reached with GetNode(), applies to the whole button.
    return raiz.AddComponent<engine::Button>();
}

} // namespace

// Lays out one row and hands each part that changes from player to player to the row's
// Ctrl_FInPosJugador. The texts and the default picture set here are placeholders. The row is
// returned active; a caller that wants a hidden template must switch it off.
engine::Node& ConstruirFilaJugador(engine::Node& parent) {
    Node& fila = Hijo(parent, "PosJugador", {0, 0}, {600, 96});
    Forma(fila, engine::Image::Shape::RoundedRect, Color::Hex(0x2A2366), 22).raycastTarget = false;
    auto& ctrl = fila.AddComponent<Ctrl_FInPosJugador>();

    Node& pos = Hijo(fila, "Pos", {-258, 0}, {60, 60});
    Forma(pos, engine::Image::Shape::Circle, EstiloMesa::kOroOscuro);
    Node& posTxt = Hijo(pos, "Txt", {0, 0}, {60, 60});
    ctrl.txtPos = &Texto(posTxt, "1", 30, EstiloMesa::kTexto, true);

    // The crown's box runs from 62 to 26 above the row's centre. It overlaps the top of the
    // position circle, which ends at 30, and rises 14 above the row's own edge at 48. It starts
    // hidden.
    Node& corona = Hijo(fila, "Corona", {-258, -44}, {50, 36});
    Texto(corona, "\u265B", 34, EstiloMesa::kOro, true).shadow = true;
    corona.SetActive(false);
    ctrl.goCorona = &corona;

    Node& marco = Hijo(fila, "Marco", {-180, 0}, {80, 80});
    Forma(marco, engine::Image::Shape::Circle, EstiloMesa::kOro);
    // The picture is 8 smaller than its gold circle, which leaves a ring 4 wide around it.
    Node& foto = Hijo(marco, "Foto", {0, 0}, {72, 72});
    auto& imgFoto = Forma(foto, engine::Image::Shape::Circle, Color::White());
    imgFoto.texture = "pictures/avatar_default.png";
    ctrl.imgFoto = &imgFoto;

    Node& nombre = Hijo(fila, "Nombre", {-20, -18}, {220, 40});
    auto& txtNombre = Texto(nombre, "", 28, EstiloMesa::kTexto, true);
    txtNombre.align = engine::Label::Align::Left;
    ctrl.txtNombre = &txtNombre;

    Node& nivel = Hijo(fila, "Nivel", {-20, 20}, {220, 30});
    Node& nivelEt = Hijo(nivel, "Etiqueta", {-62, 0}, {96, 30});
    TextoTraducido(nivelEt, "fin_nivel", 22, EstiloMesa::kTextoSuave).align = engine::Label::Align::Left;
    // Inside the 220 wide level box the word takes -110 to -14 and the number -6 to 74, a gap of
    // 8. Widening the word's box means moving the number too.
    Node& nivelNum = Hijo(nivel, "Num", {34, 0}, {80, 30}); // after the word's box, never on it
    auto& txtNivel = Texto(nivelNum, "1", 22, EstiloMesa::kOro, true);
    txtNivel.align = engine::Label::Align::Left;
    ctrl.txtNivel = &txtNivel;

    // Six small prize marks; a cover hides each prize not won.
    for (int32_t i = 0; i < 6; ++i) {
        // Mark 4, for example, falls in column 1 of the second line, at x 148 and y 20. A step of
        // 38 with marks of 34 leaves gaps of 4, and the last column ends at x 203, before the card
        // box that starts at 221.
        const int32_t columna = i % 3, fila2 = i / 3; // three marks a row
        Node& marca =
            Hijo(fila, "Premio",
                 {110.0f + static_cast<float>(columna) * 38.0f, -18.0f + static_cast<float>(fila2) * 38.0f}, {34, 34});
        auto& icono = Forma(marca, engine::Image::Shape::RoundedRect, Color::White(), 6);
        // The loop index is used as the ePremio value, so the first six values must run from 0 to
        // 5 in the order the marks are shown.
        icono.textureRef = TexturasMesa::IconoPremio(static_cast<ePremio>(i));
        icono.raycastTarget = false;
        Node& tapa = Hijo(marca, "Tapa", {0, 0}, {34, 34});
        Forma(tapa, engine::Image::Shape::RoundedRect, Color{0.08f, 0.07f, 0.2f, 0.82f}, 6).raycastTarget = false;
        // Covers are stored in the same order as the marks, so a prize's value is also its index
        // here. They start active, so a new row shows each prize as not won until its cover is
        // switched off.
        ctrl.lGoPremiosTapados.push_back(&tapa);
    }

    Node& cartones = Hijo(fila, "Cartones", {256, 0}, {70, 60});
    Forma(cartones, engine::Image::Shape::RoundedRect, EstiloMesa::kCarton, 10).raycastTarget = false;
    Node& cartTxt = Hijo(cartones, "Txt", {0, 0}, {70, 60});
    ctrl.txtCartones = &Texto(cartTxt, "0", 30, EstiloMesa::kNumero, true);
    return fila;
}

// Builds the tree from back to front, storing in the controller the nodes and labels it will
// change, then adds the animation states and connects the buttons. The claim panels, standings,
// sparks and popups are all built up front, so opening the screen only has to switch nodes on and
// off.
Ctrl_FinPartida& ConstruirFinPartida(engine::Node& parent, Ctrl_Bingo& mesa) {
    Node& raiz = Hijo(parent, "FinPartida", {0, 0}, {720, 1280});
    auto& ctrl = raiz.AddComponent<Ctrl_FinPartida>();
    // The handler is connected before the references below are filled, so the table must not
    // report its end while this function runs. The record is stored before Mostrar, which receives
    // only the two totals and not the prizes. The connection is kept in the controller because the
    // handler refers to it.
    ctrl.m_finPartida = mesa.finished.Connect([&ctrl](const GameResult& r) {
        if (!ctrl.Mostrado()) // a second report must not change the record on screen
            ctrl.resultado = r;
        ctrl.Mostrar(r.cartonesGanados, r.expGanada);
    });
    // The group sits on the root, so its fade takes the veil and the panel together, while the
    // pop-in scales only the panel's node and the veil keeps covering the full screen.
    auto& grupo = raiz.AddComponent<engine::CanvasGroup>();

    Node& velo = Hijo(raiz, "Velo", {0, 0}, {720, 1280});
    Forma(velo, engine::Image::Shape::Rect, EstiloMesa::kVelo);

    Node& pantalla = Hijo(raiz, "Pantalla", {0, 0}, {720, 1280});
    ctrl.goPantalla = &pantalla;

    Node& borde = Hijo(pantalla, "Borde", {0, 10}, {660, 1150});
    Forma(borde, engine::Image::Shape::RoundedRect, EstiloMesa::kOro, 46);
    // The panel is 12 smaller than the gold shape behind it, which leaves a rim 6 wide on each
    // side. The corner radii also differ by 6, 46 against 40, so the rim keeps its width around
    // the corners. Change both sizes and both radii together.
    Node& panel = Hijo(pantalla, "Panel", {0, 10}, {648, 1138});
    Forma(panel, engine::Image::Shape::RoundedRect, EstiloMesa::kPanel, 40);
    Node& banda = Hijo(panel, "Banda", {0, -500}, {648, 130});
    Forma(banda, engine::Image::Shape::RoundedRect, Color::Hex(0x3A1460), 40).raycastTarget = false;

    Node& titulo = Hijo(panel, "Titulo", {0, -505}, {600, 80});
    auto& txtTitulo = TextoTraducido(titulo, "fin_titulo", 54, EstiloMesa::kOro, true);
    txtTitulo.shadow = true;
    txtTitulo.outlineColor = Color::Hex(0x5A3A00);
    txtTitulo.outlineWidth = 2;

    // The player and the level bar.
    Node& marco = Hijo(panel, "Marco", {-220, -355}, {132, 132});
    Forma(marco, engine::Image::Shape::Circle, EstiloMesa::kOro);
    Node& foto = Hijo(marco, "Foto", {0, 0}, {120, 120});
    auto& imgUsuario = Forma(foto, engine::Image::Shape::Circle, Color::White());
    imgUsuario.texture = "pictures/avatar_default.png";
    ctrl.imgUsuario = &imgUsuario;
    Node& nombre = Hijo(panel, "Nombre", {60, -385}, {380, 50});
    auto& txtNombre = Texto(nombre, "", 36, EstiloMesa::kTexto, true);
    txtNombre.align = engine::Label::Align::Left;
    ctrl.txtNombreUsuario = &txtNombre;

    Node& barra = Hijo(panel, "BarraExp", {60, -330}, {300, 34});
    Forma(barra, engine::Image::Shape::RoundedRect, Color::Hex(0x0E0B2A), 17);
    // The fill is inset by 3 on each side and its radius is 3 less than the trough's, so it
    // follows the same curve. It is drawn at full width and cut by fillAmount, which starts at 0
    // for an empty bar.
    Node& relleno = Hijo(barra, "Relleno", {0, 0}, {294, 28});
    auto& imgBarra = Forma(relleno, engine::Image::Shape::RoundedRect, EstiloMesa::kOro, 14);
    imgBarra.fillMethod = engine::Image::Fill::Horizontal;
    imgBarra.fillAmount = 0;
    ctrl.imgBarraExp = &imgBarra;
    Node& expNum = Hijo(barra, "Numeros", {0, 0}, {300, 34});
    auto& txtExp = Texto(expNum, "0 / 210", 22, EstiloMesa::kTexto, true);
    txtExp.shadow = true;
    ctrl.txtExpNumeros = &txtExp;

    // Builds one round level badge at the height of the bar and returns its label. The badges at x
    // -120 and 240 have a radius of 31, so they just touch the bar's ends at -90 and 210.
    auto insignia = [&](const char* n, float x, Color c) -> engine::Label& {
        Node& ins = Hijo(panel, n, {x, -330}, {62, 62});
        Forma(ins, engine::Image::Shape::Circle, c);
        Node& t = Hijo(ins, "Txt", {0, 0}, {62, 62});
        return Texto(t, "1", 28, EstiloMesa::kTexto, true);
    };
    ctrl.txtNivel = &insignia("Nivel", -120, EstiloMesa::kOroOscuro);
    ctrl.txtNivelSig = &insignia("NivelSig", 240, EstiloMesa::kPanelBorde);

    // Prizes of this game: dim slots, with the icon shown for each prize won.
    Node& premios = Hijo(panel, "Premios", {0, -200}, {600, 140});
    Node& premiosEt = Hijo(premios, "Etiqueta", {0, -40}, {560, 36});
    TextoTraducido(premiosEt, "fin_premios", 26, EstiloMesa::kTextoSuave);
    for (int32_t i = 0; i < 6; ++i) {
        // Slot centres run from -250 to 250 in steps of 100, with gaps of 16 between them. The
        // slot itself stays visible, and only the icon inside it is switched, through lGoPremios,
        // indexed by the ePremio value.
        Node& hueco = Hijo(premios, "HuecoPremio", {-250.0f + i * 100.0f, 30}, {84, 84});
        Forma(hueco, engine::Image::Shape::RoundedRect, Color::Hex(0x0E0B2A), 16);
        Node& icono = Hijo(hueco, "Icono", {0, 0}, {76, 76});
        auto& img = Forma(icono, engine::Image::Shape::RoundedRect, Color::White(), 12);
        img.textureRef = TexturasMesa::IconoPremio(static_cast<ePremio>(i));
        icono.SetActive(false);
        ctrl.lGoPremios.push_back(&icono);
    }

    // Cards won and the wallet.
    Node& cartones = Hijo(panel, "Cartones", {0, -30}, {560, 180});
    Forma(cartones, engine::Image::Shape::RoundedRect, Color::Hex(0x2A2366), 28);
    Node& cartEt = Hijo(cartones, "Etiqueta", {-120, -40}, {290, 40});
    TextoTraducido(cartEt, "fin_cartones_ganados", 28, EstiloMesa::kTextoSuave);
    Node& carta = Hijo(cartones, "Carta", {-190, 20}, {70, 84});
    Forma(carta, engine::Image::Shape::RoundedRect, EstiloMesa::kCarton, 10);
    Node& cartaMarca = Hijo(carta, "Marca", {0, 0}, {40, 40});
    Forma(cartaMarca, engine::Image::Shape::Circle, EstiloMesa::kTachado);
    Node& cartNum = Hijo(cartones, "Num", {-60, 20}, {160, 80});
    auto& txtCartones = Texto(cartNum, "0", 64, EstiloMesa::kOro, true);
    txtCartones.shadow = true;
    ctrl.txtCartones = &txtCartones;
    Node& totalEt = Hijo(cartones, "TotalEtiqueta", {160, -40}, {200, 40});
    TextoTraducido(totalEt, "fin_cartones_totales", 24, EstiloMesa::kTextoSuave);
    Node& total = Hijo(cartones, "Total", {160, 20}, {200, 70});
    ctrl.txtCartonesTotales = &Texto(total, "0", 46, EstiloMesa::kTexto, true);
    Node& desglose = Hijo(cartones, "Desglose", {0, 68}, {540, 36});
    ctrl.txtCardsBreakdown = &Texto(desglose, "", 22, EstiloMesa::kTextoSuave, false);

    // The claim: with cards won, claim or double them; without, a word of comfort and go on.
    Node& claim = Hijo(panel, "ClaimPremio", {0, 170}, {600, 220});
    auto& botClaim =
        Boton(claim, "Claim", {-150, 0}, {270, 104}, EstiloMesa::kOro, "fin_reclamar", EstiloMesa::kNumero);
    // A plain node holds the place and the button sits at its centre, so the rewarded-ad component
    // added below acts on the button's node and not on this one.
    Node& x2 = Hijo(claim, "Duplicar", {150, 0}, {270, 104});
    auto& botX2 = Boton(x2, "Boton", {0, 0}, {270, 104}, EstiloMesa::kVerde, "fin_reclamar_x2");
    // Dimmed and locked while no rewarded ad is ready, like every rewarded button.
    botX2.GetNode().AddComponent<Ctrl_VisibleSiRewarded>();
    claim.SetActive(false);
    ctrl.goClaimPremio = &claim;

    // Takes the same place as the claim panel above. Both start hidden, since they would overlap
    // if shown together.
    Node& noPremio = Hijo(panel, "ClaimNoPremio", {0, 170}, {600, 220});
    Node& npTxt = Hijo(noPremio, "Texto", {0, -70}, {560, 60});
    TextoTraducido(npTxt, "fin_sin_premio", 28, EstiloMesa::kTextoSuave).wrap = true;
    auto& botNp = Boton(noPremio, "Claim", {0, 30}, {320, 104}, EstiloMesa::kOro, "fin_continuar", EstiloMesa::kNumero);
    noPremio.SetActive(false);
    ctrl.goClaimNoPremio = &noPremio;

    Node& rewarded = Hijo(panel, "PartRewarded", {0, -30}, {600, 200});
    for (int32_t i = 0; i < 8; ++i) {
        Node& chispa =
            Hijo(rewarded, "Chispa", {std::cos(i * 0.785f) * 260.0f, std::sin(i * 0.785f) * 80.0f}, {26, 26});
        Forma(chispa, engine::Image::Shape::Circle, i % 2 ? EstiloMesa::kOro : EstiloMesa::kTachado);
    }
    rewarded.SetActive(false);
    ctrl.goPartRewarded = &rewarded;

    // The standings, home and replay, shown by the claim.
    Node& clasif = Hijo(panel, "Clasificacion", {0, 40}, {620, 760});
    Node& clasifEt = Hijo(clasif, "Etiqueta", {0, -255}, {560, 40});
    TextoTraducido(clasifEt, "fin_clasificacion", 30, EstiloMesa::kOro, true);
    Node& lista = Hijo(clasif, "Lista", {0, 30}, {620, 520});
    auto& scroll = lista.AddComponent<engine::ScrollList>();
    scroll.spacing = 10;
    scroll.padding = 6;
    ctrl.vlJugadores = &scroll;
    // What each row's number is: the cards that player's prizes are worth.
    Node& leyenda = Hijo(clasif, "Leyenda", {0, 330}, {580, 60});
    TextoTraducido(leyenda, "fin_leyenda_cartones", 22, EstiloMesa::kTextoSuave).wrap = true;
    auto& botHome = Boton(clasif, "Home", {-150, 440}, {270, 104}, EstiloMesa::kPanelBorde, "fin_inicio");
    auto& botReplay = Boton(clasif, "Replay", {150, 440}, {270, 104}, EstiloMesa::kVerde, "fin_repetir");
    clasif.SetActive(false);

    // The template row, kept hidden outside the list.
    Node& plantilla = ConstruirFilaJugador(raiz);
    plantilla.SetActive(false);
    ctrl.pfPosJugador = &plantilla;

    // The refill popups of a replay with an empty wallet, over everything (hidden).
    ctrl.moreCardsPopup = &ConstruirMasCartones(raiz);
    ctrl.outOfCardsPopup = &ConstruirSinCartones(raiz);

    // Animations: the panel pops in; the claim swaps the claim panel for the standings.
    auto& anim = raiz.AddComponent<engine::Animator>();
    ctrl.animator = &anim;
    // The state actions run long after this function has returned, so they capture plain pointers
    // by value. The nodes belong to the same tree as the animator.
    Node* pPantalla = &pantalla;
    Node* pClaim = &claim;
    Node* pNoPremio = &noPremio;
    Node* pClasif = &clasif;
    Node* pCartones = &cartones;
    Node* pPremios = &premios;
    engine::CanvasGroup* pGrupo = &grupo;
    anim.AddState("Oculto", 0.0f);
    // The starting alpha and scale are set before the tweens, which then run from there to 1. The
    // state lasts 0.45 seconds, as long as the slower of the two.
    anim.AddState("Visible", 0.45f, [pPantalla, pGrupo] {
        pGrupo->alpha = 0.0f;
        engine::Tweens::Fade(*pGrupo, 1.0f, 0.3f);
        pPantalla->scale = {0.6f, 0.6f};
        engine::Tweens::Scale(*pPantalla, 1.0f, 0.45f).Ease(engine::Ease::OutBack);
    });
    // The standings reach from 340 above the panel's centre to 420 below it, over the prizes, the
    // cards and the claim, so all of these are hidden first. The list then starts a full screen
    // width to the right and slides to x 0, keeping its height.
    anim.AddState("Clasificacion", 0.5f, [pClaim, pNoPremio, pClasif, pCartones, pPremios] {
        pPremios->SetActive(false);
        pClaim->SetActive(false);
        pNoPremio->SetActive(false);
        pCartones->SetActive(false);
        pClasif->SetActive(true);
        pClasif->position.x = 720.0f;
        engine::Tweens::Move(*pClasif, {0.0f, pClasif->position.y}, 0.5f).Ease(engine::Ease::OutBack);
    });
    anim.AddAnyStateTransition("show", "Visible");
    // The claim leads on only from Visible, so the standings have no transition that would play
    // their entrance again on another claim.
    anim.AddTransition("Visible", "claim", "Clasificacion");

    Ctrl_FinPartida* c = &ctrl;
    ctrl.Listen(botClaim.onClick, [c] { c->ClickClaim(); });
    // Both the prize and the no-prize button go through ClickClaim, so either way leads to the
    // same handler.
    ctrl.Listen(botNp.onClick, [c] { c->ClickClaim(); });
    ctrl.Listen(botX2.onClick, [c] { c->ClickClaimDuplicar(); });
    ctrl.Listen(botHome.onClick, [c] { c->ClickHome(); });
    ctrl.Listen(botReplay.onClick, [c] { c->ClickReplay(); });

    // Switching off the root hides everything under it, whatever the children's own flags say, so
    // it has to be switched on before the screen can appear.
    raiz.SetActive(false);
    return ctrl;
}
