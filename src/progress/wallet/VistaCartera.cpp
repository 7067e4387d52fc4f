// The look of the wallet popups and the set-up popup: gold-rimmed night-blue windows over a
// dimmed screen, a gold title ribbon, card pictures, and round tap targets of at least 88 px.

#include "engine/Animator.h"
#include "engine/AudioDevice.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/Tween.h"
#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"
#include "shell/SetText.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include <cmath>
#include <string>

namespace {

using engine::Color;
using engine::Node;
using engine::Vec2;

// Dark brown for text on gold faces: the title ribbon and the gold buttons.
const Color kOroTexto = Color::Hex(0x3A2500);
const Color kAzulBoton = Color::Hex(0x3E7BFA);

using UI::Hijo;
using UI::Texto;
using UI::TextoTraducido;

// Leaves raycastTarget at the Image default. The veil, the window panel and the button faces
// depend on that to take taps; pure decoration goes through Decorado instead.
engine::Image& Forma(Node& n, engine::Image::Shape forma, Color color, float radio = 0.0f) {
    auto& img = n.AddComponent<engine::Image>();
    img.shape = forma;
    img.color = color;
    img.cornerRadius = radio;
    return img;
}

// Turns hits off, so shadows, shines and card pictures cannot take a tap meant for the control
// they decorate.
engine::Image& Decorado(Node& n, engine::Image::Shape forma, Color color, float radio = 0.0f) {
    auto& img = Forma(n, forma, color, radio);
    img.raycastTarget = false;
    return img;
}

/// Shrinks a label's type until its text fits the node's width (long translations in ribbons
/// and buttons); checked whenever the text changes.
Color Oscurecer(Color c, float f) { return {c.r * f, c.g * f, c.b * f, 1.0f}; }

/// A rounded button with an opaque darker edge, a face, a soft shine and a caption node
/// ("Texto") left to the caller.
Node& Cuerpo(Node& padre, const char* nombre, Vec2 pos, Vec2 size, Color cara, engine::Image::Shape forma) {
    Node& raiz = Hijo(padre, nombre, pos, size);
    // Slightly under half the height, so a button 100 high gets a radius of 45 and nearly round
    // ends.
    const float radio = size.y * 0.45f;
    // Positive y points down. The shadow has the face's size and sits 6 px lower, so what shows is
    // a 6 px darker lip along the bottom. It is added first because later siblings draw on top.
    Decorado(Hijo(raiz, "Sombra", {0, 6}, size), forma, Oscurecer(cara, 0.55f), radio);
    // The one part of the body that takes taps. The Button component goes on raiz, the face's
    // parent, and Ctrl_VisibleSiRewarded likewise climbs from this child to the button node.
    Forma(Hijo(raiz, "Cara", {0, 0}, size), forma, cara, radio);
    // The two shines differ so that each stays inside its outline. On a rounded button 100 high it
    // is 36 high, 22 above the centre and 24 narrower than the face; on a circle of 88 it is 52.8
    // wide and 26.4 high.
    if (forma == engine::Image::Shape::RoundedRect)
        Decorado(Hijo(raiz, "Brillo", {0, -size.y * 0.22f}, {size.x - 24, size.y * 0.36f}),
                 engine::Image::Shape::RoundedRect, Color{1, 1, 1, 0.18f}, size.y * 0.18f);
    else
        Decorado(Hijo(raiz, "Brillo", {0, -size.y * 0.2f}, {size.x * 0.6f, size.y * 0.3f}),
                 engine::Image::Shape::RoundedRect, Color{1, 1, 1, 0.2f}, size.y * 0.15f);
    return raiz;
}

/// A rounded button with a translated caption; with `glifo`, a glyph before the caption.
engine::Button& Boton(Node& padre, const char* nombre, Vec2 pos, Vec2 size, Color cara, const char* codigo,
                      Color colorTexto = EstiloMesa::kTexto, const char* glifo = nullptr) {
    Node& raiz = Cuerpo(padre, nombre, pos, size, cara, engine::Image::Shape::RoundedRect);
    Vec2 caja = UI::CajaRotulo(size);
    float x = 0.0f;
    if (glifo) {
        // The glyph takes the caption box's left end, so the two never meet.
        constexpr float kGlifo = 44.0f;
        Texto(Hijo(raiz, "Play", {-caja.x / 2 + kGlifo / 2, 0}, {kGlifo, kGlifo}), glifo, 34, colorTexto, true);
        // The glyph's 44 px and a 6 px gap come off the caption's width, and the caption moves
        // right by half of that, 25. In a box 300 wide the glyph covers -150 to -106 and the
        // caption -100 to 150, so the right edge does not move.
        caja.x -= kGlifo + 6.0f;
        x = (kGlifo + 6.0f) / 2;
    }
    Node& texto = Hijo(raiz, "Texto", {x, 0}, caja);
    auto& l = TextoTraducido(texto, codigo, 32, colorTexto, true);
    // The shadow goes with the standard light text; a caption in another colour, such as the dark
    // one on gold, is drawn without it.
    l.shadow = colorTexto == EstiloMesa::kTexto;
    return raiz.AddComponent<engine::Button>();
}

/// A round button with a glyph (plus, minus, close).
engine::Button& BotonRedondo(Node& padre, const char* nombre, Vec2 pos, float diametro, Color cara, const char* glifo) {
    Node& raiz = Cuerpo(padre, nombre, pos, {diametro, diametro}, cara, engine::Image::Shape::Circle);
    // The glyph scales with the button: 55 px type on a diameter of 100, about 48 on 88.
    Texto(Hijo(raiz, "Texto", {0, -2}, {diametro, diametro}), glifo, diametro * 0.55f, EstiloMesa::kTexto, true)
        .shadow = true;
    return raiz.AddComponent<engine::Button>();
}

/// The popup's root over the whole parent: a veil that takes every tap, and a window.
struct Marco {
    // These pointers do not own anything; the nodes belong to the tree under the parent.
    Node* raiz = nullptr;
    Node* velo = nullptr;
    Node* ventana = nullptr;
};

Marco ConstruirMarco(Node& parent, const char* nombre, Vec2 tamVentana, const char* codigoTitulo) {
    Marco m;
    // The size is copied from the parent now, so the parent must already have its final size when
    // a popup is built.
    m.raiz = &Hijo(parent, nombre, {0, 0}, parent.size);
    // Ctrl_CartonesPU::ClickOk looks this group up on its own node to lock the whole popup while
    // it closes.
    m.raiz->AddComponent<engine::CanvasGroup>();
    // The veil is added before the window so that it draws behind it, and it covers the parent so
    // that taps do not reach the screen below.
    m.velo = &Hijo(*m.raiz, "Fondo", {0, 0}, parent.size);
    Forma(*m.velo, engine::Image::Shape::Rect, EstiloMesa::kVelo);

    Node& ventana = Hijo(*m.raiz, "Ventana", {0, 20}, tamVentana);
    m.ventana = &ventana;
    Decorado(Hijo(ventana, "Sombra", {0, 14}, tamVentana + Vec2{12, 12}), engine::Image::Shape::RoundedRect,
             Color{0, 0, 0, 0.45f}, 44);
    // The rim is a gold plate 10 px larger than the panel drawn over it, so 5 px of gold show on
    // each side. Its radius is 44 against 40 to keep the band even round the corners.
    Decorado(Hijo(ventana, "Borde", {0, 0}, tamVentana + Vec2{10, 10}), engine::Image::Shape::RoundedRect,
             EstiloMesa::kOro, 44);
    // Made with Forma so that a tap on an empty part of the window lands on the panel.
    Forma(Hijo(ventana, "Panel", {0, 0}, tamVentana), engine::Image::Shape::RoundedRect, EstiloMesa::kPanel, 40);

    // The title ribbon sits across the window's top edge.
    Node& cinta = Hijo(ventana, "Titulo", {0, -tamVentana.y * 0.5f}, {tamVentana.x * 0.72f, 86});
    // For a window 600 wide and 700 high the ribbon is 432 by 86, centred at y = -350, so half of
    // it stands above the panel.
    Decorado(Hijo(cinta, "Sombra", {0, 6}, cinta.size), engine::Image::Shape::RoundedRect, EstiloMesa::kOroOscuro, 38);
    Decorado(Hijo(cinta, "Cara", {0, 0}, cinta.size), engine::Image::Shape::RoundedRect, EstiloMesa::kOro, 38);
    Decorado(Hijo(cinta, "Brillo", {0, -20}, {cinta.size.x - 30, 26}), engine::Image::Shape::RoundedRect,
             Color{1, 1, 1, 0.25f}, 12);
    Node& titulo = Hijo(cinta, "Texto", {0, 0}, UI::CajaRotulo(cinta.size));
    TextoTraducido(titulo, codigoTitulo, 38, kOroTexto, true);
    return m;
}

/// A fanned stack of cards with a gold glow behind it.
void Cartones(Node& padre, Vec2 centro, int32_t cuantos, float alto) {
    Node& grupo = Hijo(padre, "Cartones", centro, {alto * 2.2f, alto * 1.2f});
    // The two circles are faint and of different sizes, which gives a glow that fades outwards
    // without a texture. They come before the cards so that the cards cover them.
    Node& brillo = Hijo(grupo, "Brillo", {0, 0}, {alto * 2.0f, alto * 2.0f});
    Decorado(brillo, engine::Image::Shape::Circle, Color{1.0f, 0.86f, 0.45f, 0.10f});
    Node& aro = Hijo(grupo, "Aro", {0, 0}, {alto * 1.5f, alto * 1.5f});
    Decorado(aro, engine::Image::Shape::Circle, Color{1.0f, 0.9f, 0.55f, 0.14f});
    // A slow breath keeps the gift alive while the player reads.
    engine::Tweens::Scale(aro, 1.08f, 1.2f).Ease(engine::Ease::InOut).Loops(-1, engine::LoopMode::Yoyo).Realtime();
    // Card width follows from the height: 170 high gives about 139 wide.
    const float ancho = alto * 0.82f;
    for (int32_t i = 0; i < cuantos; ++i) {
        // k is the card's distance from the middle of the fan. Three cards get -1, 0 and 1; four
        // get -1.5, -0.5, 0.5 and 1.5, so the fan stays centred for odd and even counts.
        const float k = static_cast<float>(i) - static_cast<float>(cuantos - 1) * 0.5f;
        // Neighbours are 0.55 of a card apart and so overlap. The drop uses the absolute value of
        // k, so in a fan of three both outer cards sit 8 px below the middle one.
        Node& c = Hijo(grupo, "Carton", {k * ancho * 0.55f, std::abs(k) * 8.0f}, {ancho, alto});
        // 12 degrees per step: a fan of four is turned by -18, -6, 6 and 18.
        c.rotation = k * 12.0f;
        // Children draw over their parent: the shadow and the face are both children.
        Decorado(Hijo(c, "Sombra", {5, 8}, {ancho, alto}), engine::Image::Shape::RoundedRect, Color{0, 0, 0, 0.25f},
                 12);
        auto& img =
            Decorado(Hijo(c, "Cara", {0, 0}, {ancho, alto}), engine::Image::Shape::RoundedRect, Color::White(), 12);
        img.textureRef = TexturasMesa::IconoCarton();
        // The card box has a fixed ratio, so this keeps the picture from being stretched to fill
        // it.
        img.preserveAspect = true;
    }
}

/// A big gold amount ("+3") with a dark outline.
engine::Label& Cantidad(Node& padre, Vec2 pos, float tam) {
    // The box height follows the type size, 114.4 for 88 px type. The callers set the text
    // themselves through the returned label.
    auto& l = Texto(Hijo(padre, "Cantidad", pos, {320, tam * 1.3f}), "", tam, EstiloMesa::kOro, true);
    l.outlineColor = Color::Hex(0x2A1A00);
    l.outlineWidth = 3.0f;
    l.shadow = true;
    return l;
}

// An endless pulse between 1 and 1.06, 0.6 s each way, in real time. It runs on the label's own
// node, apart from the window's pop-in scale.
void Latir(engine::Label& l) {
    engine::Tweens::Scale(l.GetNode(), 1.06f, 0.6f)
        .Ease(engine::Ease::InOut)
        .Loops(-1, engine::LoopMode::Yoyo)
        .Realtime();
}

// Wraps inside the given box at 28 px. The label is returned so that a caller with a longer text
// can choose a smaller size, as the daily popup does.
engine::Label& Parrafo(Node& padre, Vec2 pos, Vec2 size, const char* codigo) {
    auto& l = TextoTraducido(Hijo(padre, "Texto", pos, size), codigo, 28, EstiloMesa::kTextoSuave);
    l.wrap = true;
    return l;
}

void Insignia(Node& boton, const std::string& texto, engine::Label** destino) {
    // Centred on the button's top edge near its right end. On a button of 250 by 100 the centre is
    // (107, -50), so the badge spans x from 68 to 146 and sticks out 21 px past the side.
    Node& badge = Hijo(boton, "Insignia", {boton.size.x * 0.5f - 18, -boton.size.y * 0.5f}, {78, 44});
    Decorado(badge, engine::Image::Shape::RoundedRect, EstiloMesa::kRojo, 20);
    auto& l = Texto(Hijo(badge, "Texto", {0, 0}, badge.size), texto, 26, EstiloMesa::kTexto, true);
    // Passes the label back for callers that must rewrite it later; null means the text stays as
    // built.
    if (destino)
        *destino = &l;
}

std::shared_ptr<engine::AudioClip> Clip(const std::string& ruta) {
    // Without an engine or an audio device the result is null, and Ctrl_Cartones1VezDia::Start
    // then plays nothing.
    engine::Engine* eng = engine::Engine::TryGet();
    engine::AudioDevice* dev = eng ? eng->GetAudioDevice() : nullptr;
    return dev ? dev->LoadClip(ruta) : nullptr;
}

} // namespace

Ctrl_Cartones1VezDia& ConstruirCartones1VezDia(Node& parent) {
    Marco m = ConstruirMarco(parent, "Cartones1VezDia", {600, 700}, "daily_titulo");
    auto& ctrl = m.raiz->AddComponent<Ctrl_Cartones1VezDia>();
    ctrl.goVentana = m.ventana;
    ctrl.audio_premio = Clip("sounds/prize.wav");
    Node& v = *m.ventana;
    Cartones(v, {0, -140}, 3, 170);
    ctrl.txtCartones = &Cantidad(v, {0, 28}, 88);
    // OnEnable writes this text again at each opening, so a numCartones changed after building
    // still shows correctly.
    ctrl.txtCartones->text = "+" + std::to_string(ctrl.numCartones);
    Latir(*ctrl.txtCartones);
    Parrafo(v, {0, 136}, {530, 100}, "daily_texto").fontSize = 26;

    // The two buttons are 250 wide at -142 and 142, covering -267 to -17 and 17 to 267, which
    // leaves 34 px between them inside a window that ends at 300.
    auto& ok = Boton(v, "ClickOkDaily", {-142, 262}, {250, 100}, EstiloMesa::kVerde, "daily_ok");
    // The lambda holds ctrl by reference. That is valid because the button lies in the subtree of
    // ctrl's own node and goes away with it.
    ok.onClick.Connect([&ctrl] { ctrl.ClickOk(); }).Detach();
    auto& doble = Boton(v, "ClickDuplicarDaily", {142, 262}, {250, 100}, EstiloMesa::kOro, "daily_duplicar", kOroTexto);
    doble.onClick.Connect([&ctrl] { ctrl.ClickDuplicar(); }).Detach();
    // The address of the controller's field is passed so that OnEnable can keep the doubled amount
    // in step with numCartones.
    Insignia(doble.GetNode(), "+" + std::to_string(2 * ctrl.numCartones), &ctrl.txtCartonesDoble);
    // Dims the button under the same condition that makes ClickDuplicar return early, so the
    // player can see why a tap has no effect.
    doble.GetNode().AddComponent<Ctrl_VisibleSiRewarded>();

    // Hidden as the last step, once all fields are set; Mostrar later activates the finished
    // popup.
    m.raiz->SetActive(false);
    return ctrl;
}

Ctrl_MasCartones& ConstruirMasCartones(Node& parent) {
    Marco m = ConstruirMarco(parent, "MasCartones", {600, 680}, "mas_titulo");
    auto& ctrl = m.raiz->AddComponent<Ctrl_MasCartones>();
    ctrl.goVentana = m.ventana;
    Node& v = *m.ventana;

    // The window ends at x = 300 and y = -340. With a radius of 44 the button reaches 306 and
    // -346, so it overhangs the corner by 6 px on both sides.
    auto& cerrar = BotonRedondo(v, "ClickCerrarMas", {262, -302}, 88, EstiloMesa::kRojo, "\u2715");
    cerrar.onClick.Connect([&ctrl] { ctrl.ClickCerrar(); }).Detach();

    // The wallet: a small card and the count.
    Node& cartera = Hijo(v, "Cartera", {0, -210}, {300, 70});
    Decorado(cartera, engine::Image::Shape::RoundedRect, Color{0, 0, 0, 0.3f}, 32);
    // The row reads label, icon, number. The label's box ends at 29 and is right-aligned, the icon
    // covers 34 to 74, and the number starts at 75 and is left-aligned, so more digits grow away
    // from the icon.
    auto& tienes =
        TextoTraducido(Hijo(cartera, "Etiqueta", {-56, 0}, {170, 60}), "mas_tienes", 26, EstiloMesa::kTextoSuave);
    tienes.align = engine::Label::Align::Right;
    Node& icono = Hijo(cartera, "Icono", {54, 0}, {40, 50});
    Decorado(icono, engine::Image::Shape::RoundedRect, Color::White(), 6).textureRef = TexturasMesa::IconoCarton();
    // A starting value; MostrarCartera replaces it at each opening when a GameManager exists.
    auto& num = Texto(Hijo(cartera, "Num", {110, 0}, {70, 60}), "0", 36, EstiloMesa::kTexto, true);
    num.align = engine::Label::Align::Left;
    ctrl.txtCartones = &num;

    Cartones(v, {0, -50}, 4, 150);
    // This text and the four cards above are fixed, while the amount paid comes from
    // Cartera::kCartonesRewarded. A change to that constant needs both changed here, and the prize
    // row of the out-of-cards popup too.
    Cantidad(v, {0, 100}, 80).text = "+4";
    Parrafo(v, {0, 180}, {520, 70}, "mas_texto");

    auto& ver = Boton(v, "ClickGetMore", {0, 276}, {380, 104}, EstiloMesa::kOro, "mas_ver", kOroTexto, "\u25B6");
    ver.onClick.Connect([&ctrl] { ctrl.ClickGetMore(); }).Detach();
    // Keeps the button dimmed while ClickGetMore would find no rewarded ad loaded.
    ver.GetNode().AddComponent<Ctrl_VisibleSiRewarded>();

    m.raiz->SetActive(false);
    return ctrl;
}

Ctrl_SinCartones& ConstruirSinCartones(Node& parent) {
    Marco m = ConstruirMarco(parent, "SinCartones", {600, 720}, "sin_titulo");
    auto& ctrl = m.raiz->AddComponent<Ctrl_SinCartones>();
    ctrl.goVentana = m.ventana;
    Node& v = *m.ventana;

    auto& cerrar = BotonRedondo(v, "ClickCerrarSin", {262, -312}, 88, EstiloMesa::kRojo, "\u2715");
    cerrar.onClick.Connect([&ctrl] { ctrl.ClickCerrar(); }).Detach();

    Parrafo(v, {0, -220}, {520, 100}, "sin_texto");

    // The countdown: a gold ring around the seconds left.
    Node& reloj = Hijo(v, "Cuenta", {0, -40}, {220, 220});
    Decorado(reloj, engine::Image::Shape::Circle, EstiloMesa::kOro.WithAlpha(0.15f));
    // Drawn from the outside in: a faint disc of 220, a ring of 200 and a dark disc of 164 that
    // gives the digits a plain background.
    auto& aro = Decorado(Hijo(reloj, "Aro", {0, 0}, {200, 200}), engine::Image::Shape::Ring, EstiloMesa::kOro);
    aro.ringThickness = 12.0f;
    Decorado(Hijo(reloj, "Disco", {0, 0}, {164, 164}), engine::Image::Shape::Circle, Color::Hex(0x2A2366));
    // Matches kSegundosCuenta, the first number CuentaAtras writes when the popup opens.
    auto& segundos = Texto(Hijo(reloj, "Num", {0, 0}, {160, 140}), "4", 104, EstiloMesa::kTexto, true);
    segundos.shadow = true;
    ctrl.txtNumSegundos = &segundos;

    Node& premio = Hijo(v, "Premio", {0, 140}, {300, 100});
    Node& icono = Hijo(premio, "Icono", {-60, 0}, {70, 86});
    icono.rotation = -8.0f;
    Decorado(icono, engine::Image::Shape::RoundedRect, Color::White(), 10).textureRef = TexturasMesa::IconoCarton();
    Cantidad(premio, {50, 0}, 72).text = "+4";

    // This button has no Ctrl_VisibleSiRewarded: ClickStart asks for a rewarded interstitial, and
    // that component follows the state of the ordinary rewarded ad.
    auto& empezar = Boton(v, "ClickStartSin", {0, 280}, {380, 104}, EstiloMesa::kVerde, "sin_empezar",
                          EstiloMesa::kTexto, "\u25B6");
    empezar.onClick.Connect([&ctrl] { ctrl.ClickStart(); }).Detach();

    m.raiz->SetActive(false);
    return ctrl;
}

Ctrl_CartonesPU& ConstruirCartonesPU(Node& parent) {
    Marco m = ConstruirMarco(parent, "CartonesPU", {620, 720}, "pu_titulo");
    auto& ctrl = m.raiz->AddComponent<Ctrl_CartonesPU>();
    // ClickOk fades the Image on this node to clear, so it must be the veil itself and not the
    // root.
    ctrl.goFondo = m.velo;
    ctrl.goVentana = m.ventana;
    Node& v = *m.ventana;

    // Where the window flies: the top of the screen, where the wallet is shown.
    Node& pos = Hijo(*m.raiz, "PosCerrar", {0, -parent.size.y * 0.5f + 70}, {10, 10});
    ctrl.goPosCerrar = &pos;

    // Builds one row with a minus button, a number and a plus button. The label and the two groups
    // are references to the controller's own fields, so each call wires the row it builds. Both
    // rows share this code, and so the same spacing and button size.
    auto fila = [&](const char* nombre, float y, const char* codigo, const char* menos, const char* mas,
                    engine::Label*& num, engine::CanvasGroup*& grupoMenos, engine::CanvasGroup*& grupoMas,
                    auto&& clickMenos, auto&& clickMas) -> Node& {
        Node& f = Hijo(v, nombre, {0, y}, {560, 230});
        Decorado(Hijo(f, "Fondo", {0, 24}, {540, 160}), engine::Image::Shape::RoundedRect, Color{0, 0, 0, 0.28f}, 40);
        TextoTraducido(Hijo(f, "Etiqueta", {0, -86}, {540, 50}), codigo, 32, EstiloMesa::kTextoSuave, true);
        auto& bMenos = BotonRedondo(f, menos, {-190, 24}, 100, kAzulBoton, "\u2212");
        bMenos.onClick.Connect(clickMenos).Detach();
        // A group on each button lets Activar fade and lock minus and plus separately, apart from
        // the root group that ClickOk locks.
        grupoMenos = &bMenos.GetNode().AddComponent<engine::CanvasGroup>();
        auto& bMas = BotonRedondo(f, mas, {190, 24}, 100, kAzulBoton, "+");
        bMas.onClick.Connect(clickMas).Detach();
        grupoMas = &bMas.GetNode().AddComponent<engine::CanvasGroup>();
        auto& l = Texto(Hijo(f, "Num", {40, 24}, {120, 120}), "1", 84, EstiloMesa::kOro, true);
        l.outlineColor = Color::Hex(0x2A1A00);
        l.outlineWidth = 3.0f;
        num = &l;
        return f;
    };

    // The rows are 230 high at y = -160 and y = 80, covering -275 to -45 and -35 to 195. The OK
    // button starts at 228, below both.
    Node& filaCartones = fila(
        "FilaCartones", -160, "pu_cartones", "CartonesMenos", "CartonesMas", ctrl.txtNumCartones, ctrl.goBotMenos,
        ctrl.goBotMas, [&ctrl] { ctrl.CambiarNumCartones(-1); }, [&ctrl] { ctrl.CambiarNumCartones(1); });
    Node& iconoCarton = Hijo(filaCartones, "Icono", {-52, 24}, {74, 92});
    iconoCarton.rotation = -6.0f;
    Decorado(iconoCarton, engine::Image::Shape::RoundedRect, Color::White(), 10).textureRef =
        TexturasMesa::IconoCarton();

    Node& filaBots = fila(
        "FilaBots", 80, "pu_bots", "PlayersMenos", "PlayersMas", ctrl.txtNumPlayers, ctrl.playerMenos, ctrl.playerMas,
        [&ctrl] { ctrl.CambiarNumPlayers(-1); }, [&ctrl] { ctrl.CambiarNumPlayers(1); });
    // Added to the row itself, like the picture and tag inside it, so that hiding goFilaBots takes
    // them away together with the buttons.
    Node& bot = Hijo(filaBots, "Icono", {-52, 24}, {84, 84});
    Decorado(bot, engine::Image::Shape::Circle, EstiloMesa::kOro);
    auto& foto = Decorado(Hijo(bot, "Foto", {0, 0}, {76, 76}), engine::Image::Shape::Circle, Color::White());
    foto.texture = "pictures/bot_1.png";
    Node& tag = Hijo(bot, "Bot", {0, 40}, {64, 28});
    Decorado(tag, engine::Image::Shape::RoundedRect, Color::Hex(0x5B4FB0), 12);
    Texto(Hijo(tag, "Texto", {0, 0}, tag.size), "BOT", 18, EstiloMesa::kTexto, true);
    ctrl.goFilaBots = &filaBots;
    // Start rewrites the card number each time but the bot number only on a replay, so on a first
    // game this line is what shows the default of 1 bot.
    ctrl.txtNumPlayers->text = std::to_string(ctrl.numPlayers);
    ctrl.txtNumCartones->text = std::to_string(ctrl.numCartones);

    auto& ok = Boton(v, "ClickOk", {0, 282}, {360, 108}, EstiloMesa::kVerde, "pu_ok");
    ok.onClick.Connect([&ctrl] { ctrl.ClickOk(); }).Detach();

    // The opening: the window pops in over a veil that fades up.
    auto& anim = m.raiz->AddComponent<engine::Animator>();
    // The nodes are copied into plain pointers because the state's callback runs after this
    // function has returned, when the local Marco is gone.
    engine::Node* ventana = m.ventana;
    engine::Node* velo = m.velo;
    // Entrada lasts 0.45 s, as long as its longest tween, and then passes to Quieto.
    anim.AddState(
        "Entrada", 0.45f,
        [ventana, velo] {
            ventana->scale = {0.5f, 0.5f};
            engine::Tweens::Scale(*ventana, 1.0f, 0.45f).Ease(engine::Ease::OutBack);
            if (auto* img = velo->GetComponent<engine::Image>()) {
                // The target colour is read before the alpha is cleared. Read afterwards, it would
                // be transparent and the veil would not appear.
                const engine::Color final = img->color;
                img->color = final.WithAlpha(0.0f);
                engine::Tweens::Color(*img, final, 0.3f);
            }
        },
        "Quieto");
    // A resting state with no action, so the opening is not played again by itself.
    anim.AddState("Quieto", 0.0f);
    // ClickOk switches this animator off through the field before it starts the closing tweens.
    ctrl.animator = &anim;
    // Unlike the other three popups, this one is returned active, so the owner must set _salaBots
    // before its first frame.
    return ctrl;
}
