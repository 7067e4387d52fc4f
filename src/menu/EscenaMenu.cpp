/*
 * Builds the main menu scene in code: its node tree, its controllers, the button callbacks and the
 * slides between panels. Small helpers make boxes, circles, labels and buttons; larger functions
 * combine them into panels and popups and give the controllers pointers to the nodes they update.
 * The scene function at the end runs these in a fixed order: background, menu controller, panels,
 * the animator that needs those panels, then the popups. Callbacks hold raw pointers to components
 * in the same tree, so a component must live as long as the buttons that call it. Side panels and
 * popups are built complete and left hidden until they are asked for.
 */
#include "menu/EscenaMenu.h"

#include "engine/Animator.h"
#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "engine/TextInput.h"
#include "engine/Time.h"
#include "engine/Tween.h"
#include "menu/Ctrl_BotonRemoteConfig.h"
#include "menu/Ctrl_Menu.h"
#include "menu/Ctrl_Perfil.h"
#include "menu/Ctrl_Ranking.h"
#include "menu/Ctrl_Settings.h"
#include "menu/EnlacesMenu.h"
#include "menu/ExitPrompt.h"
#include "menu/RateNativo.h"
#include "online/Ctrl_Multiplayer.h"
#include "online/PanelMultiplayer.h"
#include "shell/AudioManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/SetText.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"
#include "ui/ads/AdsDebugger.h"
#include "ui/ads/ModifyConsentButton.h"
#include "ui/ads/NativeAdDisplay.h"

#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

using engine::Color;
using engine::Node;
using engine::Vec2;
namespace E = EstiloMesa;

namespace {

// Width of the bars that span the screen, and also the distance a panel slides to leave it.
constexpr float kAnchoPantalla = 720.0f;
// Seconds a slide takes. The animator's states are given the same figure, so change both together
// by changing it here.
constexpr float kTiempoPanel = 0.35f;

// Positions are relative to the parent's centre and y grows downwards, so title bars have a
// negative y and the bottom bar a positive one. A radius of 0 gives a plain rectangle.
Node& Caja(Node& parent, const std::string& name, Vec2 pos, Vec2 size, Color color, float radius) {
    Node& node = parent.AddChild(name);
    node.position = pos;
    node.size = size;
    auto& img = node.AddComponent<engine::Image>();
    img.shape = radius > 0 ? engine::Image::Shape::RoundedRect : engine::Image::Shape::Rect;
    img.cornerRadius = radius;
    img.color = color;
    // Boxes let taps through by default, so decoration laid over a button does not block it.
    // Callers switch this on for surfaces that must catch taps.
    img.raycastTarget = false;
    return node;
}

// The size d is the diameter. As with Caja, the circle lets taps through until the caller says
// otherwise.
Node& Circulo(Node& parent, const std::string& name, Vec2 pos, float d, Color color) {
    Node& node = parent.AddChild(name);
    node.position = pos;
    node.size = {d, d};
    auto& img = node.AddComponent<engine::Image>();
    img.shape = engine::Image::Shape::Circle;
    img.color = color;
    img.raycastTarget = false;
    return node;
}

/// A label; with a text code it follows the language, otherwise it shows `texto` as it is.
engine::Label& Texto(Node& parent, const std::string& name, Vec2 pos, Vec2 size, float fontSize, Color color, bool bold,
                     const std::string& code, const std::string& texto = {}) {
    Node& node = parent.AddChild(name);
    node.position = pos;
    node.size = size;
    auto& label = node.AddComponent<engine::Label>();
    label.fontSize = fontSize;
    label.color = color;
    label.bold = bold;
    label.wrap = true;
    label.text = texto;
    // With an empty code no SetText is added, so glyphs, digits and names written by a controller
    // are not tied to a translation.
    if (!code.empty())
        node.AddComponent<SetText>(code);
    return label;
}

using UI::AlPulsar;

/// A raised button: darker edge, face and a translated caption.
Node& Boton(Node& parent, const std::string& name, Vec2 pos, Vec2 size, Color cara, Color borde, Color tinta,
            const std::string& code, float fontSize, std::function<void()> fn) {
    // Half the height gives fully rounded ends. For a 560 x 130 button r is 65; the face is 552 x
    // 120 with radius 60, again half its height, so edge and face keep the same pill shape.
    const float r = size.y / 2;
    Node& node = Caja(parent, name, pos, size, borde, r);
    // The outer edge takes the taps for the whole button, since the face, the shine and the
    // caption are laid inside it.
    node.GetComponent<engine::Image>()->raycastTarget = true;
    // The face is 10 shorter than the edge and sits 4 higher, which leaves 1 unit of edge above it
    // and 9 below. That uneven rim is what makes the button look raised.
    Caja(node, "Cara", {0, -4}, {size.x - 8, size.y - 10}, cara, r - 5);
    Caja(node, "Brillo", {0, -size.y * 0.22f}, {size.x - 40, size.y * 0.28f}, Color::White().WithAlpha(0.18f),
         size.y * 0.14f);
    auto& label = Texto(node, "Texto", {0, -4}, UI::CajaRotulo(size), fontSize, tinta, true, code);
    // A caption shrinks onto one line before it wraps.
    label.wrap = false;
    // The red channel stands in for brightness here: light captions get a shadow, dark ones go
    // without.
    label.shadow = tinta.r > 0.9f;
    AlPulsar(node, std::move(fn));
    return node;
}

Node& BotonOro(Node& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& code,
               std::function<void()> fn) {
    // The caption's size follows the button's height: 130 high gives 46.8.
    return Boton(parent, name, pos, size, E::kOro, E::kOroOscuro, E::kNumero, code, size.y * 0.36f, std::move(fn));
}

Node& BotonSecundario(Node& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& code,
                      std::function<void()> fn) {
    return Boton(parent, name, pos, size, E::kPanelBorde, E::kPanel, E::kTexto, code, size.y * 0.34f, std::move(fn));
}

/// A round icon button with a glyph and a caption under it.
Node& BotonRedondo(Node& parent, const std::string& name, Vec2 pos, float d, const std::string& glifo,
                   const std::string& code, Color cara, std::function<void()> fn) {
    Node& node = Circulo(parent, name, pos, d, E::kOroOscuro);
    // The outer circle is the tap target; the face and the glyph on top let taps through to it.
    node.GetComponent<engine::Image>()->raycastTarget = true;
    // The same raised look as Boton: for d = 96 the face is 86 wide and 3 higher, leaving 2 units
    // of rim above and 8 below.
    Circulo(node, "Cara", {0, -3}, d - 10, cara);
    Texto(node, "Glifo", {0, -3}, {d, d}, d * 0.46f, E::kTexto, true, {}, glifo).shadow = true;
    // The caption hangs below the circle, outside its tap area as drawn. For d = 104 its centre is
    // at 76 and its top at 56, 4 units under the circle's edge. An empty code means no caption.
    if (!code.empty())
        Texto(node, "Rotulo", {0, d / 2 + 24}, {166, 40}, 22, E::kTextoSuave, true, code);
    AlPulsar(node, std::move(fn));
    return node;
}

/// Pops the window in each time its popup is shown.
class AparecerVentana : public engine::Component {
public:
    // Both pointers are filled in by Popup; a null one just skips its half of the effect.
    Node* ventana = nullptr;
    engine::CanvasGroup* grupo = nullptr;
    void OnEnable() override {
        if (ventana) {
            // A tween left from an earlier showing would keep driving the scale, so it is stopped
            // before the new one starts.
            engine::Tweens::KillAll(*ventana);
            // The scale has to be put back to 0.6 on each showing. The last one ended at 1, and
            // from there the window would have nothing to grow through.
            ventana->scale = {0.6f, 0.6f};
            engine::Tweens::Scale(*ventana, {1, 1}, 0.35f).Ease(engine::Ease::OutBack).Realtime();
        }
        if (grupo) {
            grupo->alpha = 0.0f;
            engine::Tweens::Fade(*grupo, 1.0f, 0.2f).Realtime();
        }
    }
};

/// A modal popup: a veil over the screen and a framed window in the middle. Hidden.
Node& Popup(Node& root, const std::string& name, Vec2 size, Node*& ventanaOut) {
    Node& pu = root.AddChild(name);
    pu.size = engine::kDesignSize;
    auto& velo = pu.AddComponent<engine::Image>();
    velo.color = E::kVelo;
    auto& grupo = pu.AddComponent<engine::CanvasGroup>();
    Node& ventana = Caja(pu, "Ventana", {0, 0}, size, E::kOroOscuro, 36);
    // The window takes taps itself, so a tap between its buttons does not reach what lies behind.
    ventana.GetComponent<engine::Image>()->raycastTarget = true;
    // Three nested boxes make the frame. Each is 10 smaller than the one around it, so a ring 5
    // units wide shows on every side, and the radii 36, 32 and 28 shrink along with them.
    Caja(ventana, "Marco", {0, 0}, {size.x - 10, size.y - 10}, E::kPanelBorde, 32);
    Caja(ventana, "Fondo", {0, 0}, {size.x - 20, size.y - 20}, E::kPanel, 28);
    auto& aparecer = pu.AddComponent<AparecerVentana>();
    aparecer.ventana = &ventana;
    aparecer.grupo = &grupo;
    pu.SetActive(false);
    // Callers get two nodes: the window, to which they add the content, and the popup's root,
    // which is the one to show or hide. Hiding only the window would leave the veil over the
    // screen.
    ventanaOut = &ventana;
    return pu;
}

void Volver() {
    // The menu is looked up at the moment of the tap, so this callback holds no pointer and does
    // nothing when there is no menu.
    if (Ctrl_Menu::Instance)
        Ctrl_Menu::Instance->VolverMenu();
}

/// Title bar of a panel: a back arrow and the title.
void CabeceraPanel(Node& panel, const std::string& code, std::function<void()> volver) {
    // The bar spans y from -635 to -485, and the gold line below it covers its lower edge.
    Caja(panel, "Barra", {0, -560}, {kAnchoPantalla, 150}, E::kPanel.WithAlpha(0.85f), 0);
    Caja(panel, "Filete", {0, -484}, {kAnchoPantalla, 4}, E::kOro, 0);
    BotonRedondo(panel, "Volver", {-285, -560}, 96, UI::kGlifoVolver, {}, E::kPanelBorde, std::move(volver));
    // The title is moved 30 to the right to clear the back button: its box starts at -210, while
    // the button ends at -285 + 48 = -237.
    auto& t = Texto(panel, "Titulo", {30, -560}, {480, 90}, 50, E::kOro, true, code);
    t.shadow = true;
    t.outlineColor = E::kNumero;
    t.outlineWidth = 2;
}

/// An on/off switch: element 0 is the "off" look, element 1 the "on" look.
std::array<Node*, 2> Interruptor(Node& fila, Vec2 pos, std::function<void()> fn) {
    // The base carries the handler and the two looks are its children, so a tap works whichever
    // look is shown. Both looks start visible; the controller's refresh hides one of them.
    Node& base = fila.AddChild("Interruptor");
    base.position = pos;
    base.size = {150, 88};
    // An invisible image serves as the tap area. At 150 x 88 it reaches past the drawn 130 x 64
    // switch, which makes it easier to hit.
    auto& hit = base.AddComponent<engine::Image>();
    hit.color = Color::Clear();
    AlPulsar(base, std::move(fn));
    Node& off = Caja(base, "Off", {0, 0}, {130, 64}, Color::Hex(0x4A4570), 32);
    Circulo(off, "Bola", {-33, 0}, 54, Color::Hex(0xC9C5E0));
    Texto(off, "Texto", {26, 0}, {52, 40}, 22, E::kTextoSuave, true, "ajustes_off");
    Node& on = Caja(base, "On", {0, 0}, {130, 64}, E::kVerde, 32);
    Circulo(on, "Bola", {33, 0}, 54, Color::White());
    Texto(on, "Texto", {-26, 0}, {52, 40}, 22, Color::White(), true, "ajustes_on");
    // The order matters: MostrarOpcion in the settings controller shows index 0 for off and index
    // 1 for on.
    return {&off, &on};
}

// Makes the common part of a settings row and returns it, so the caller can add the switch on the
// right. Rows that use a drawn icon pass an empty glyph and then call IconoFila.
Node& FilaAjuste(Node& panel, const std::string& name, float y, const std::string& glifo, const std::string& code) {
    Node& fila = Caja(panel, name, {0, y}, {620, 110}, E::kPanel.WithAlpha(0.9f), 26);
    Circulo(fila, "Icono", {-250, 0}, 72, E::kPanelBorde);
    Texto(fila, "Glifo", {-250, -1}, {72, 72}, 36, E::kOro, true, {}, glifo);
    // The caption's box runs from -190 to 110. That keeps it clear of the icon circle, which ends
    // at -214, and of the switch's tap area, which starts at 215 - 75 = 140.
    auto& t = Texto(fila, "Texto", {-40, 0}, {300, 80}, 34, E::kTexto, true, code);
    t.align = engine::TextAlign::Left;
    return fila;
}

/// A drawn icon in a settings row's circle, where FilaAjuste puts a glyph.
void IconoFila(Node& fila, engine::TextureRef icono) {
    Node& n = fila.AddChild("Dibujo");
    // The same centre as the circle in FilaAjuste; if one is moved, the other must follow.
    n.position = {-250, 0};
    n.size = {44, 44};
    auto& img = n.AddComponent<engine::Image>();
    img.textureRef = std::move(icono);
    img.color = E::kOro;
    img.raycastTarget = false;
}

// The play aids, one switch row each: automatic marking and the "one to go" rings.
void ConstruirAyudas(Node& panel, Ctrl_Settings& s) {
    // The callbacks keep this pointer after the function returns. The component and the rows
    // belong to the same panel, so they go away together.
    Ctrl_Settings* ps = &s;
    Node& auto_ = FilaAjuste(panel, "AutoMarcar", -185, "\u2713", "settings_auto_marcar");
    s.aAutoMarkOp = Interruptor(auto_, {215, 0}, [ps] { ps->ClickAutoMark(); });
    Node& anillos = FilaAjuste(panel, "UnaFalta", -70, "\u25CB", "settings_una_falta");
    s.aOneToGoOp = Interruptor(anillos, {215, 0}, [ps] { ps->ClickOneToGo(); });
}

void ConstruirSettings(Node& paneles, Ctrl_Menu& menu) {
    Node& panel = paneles.AddChild("Settings");
    panel.size = engine::kDesignSize;
    auto& s = panel.AddComponent<Ctrl_Settings>();
    // Settings is handed over as its component, while the profile and ranking panels are handed
    // over as nodes.
    menu.vSettings = &s;
    // The two lists are paired by index, so a language added to one needs its name at the same
    // place in the other.
    s.lIdiomas = Ctrl_Settings::IdiomasOfrecidos();
    s.aIdiomas = Ctrl_Settings::NombresIdiomas();
    s.moreGamesAndroid = EnlacesMenu::kMasJuegos;
    s.facebookLink = EnlacesMenu::kFacebook;
    s.twitterLink = EnlacesMenu::kTwitter;
    s.instagramLink = EnlacesMenu::kInstagram;
    s.tiktokLink = EnlacesMenu::kTiktok;
    s.sVersion = BINGO_VERSION;
    Ctrl_Settings* ps = &s;
    CabeceraPanel(panel, "settings_titulo", [ps] { ps->ClickVolver(); });

    // The four switch rows stand 115 apart, at -415, -300, -185 and -70. With a height of 110 that
    // leaves 5 units between them.
    Node& sonido = FilaAjuste(panel, "Sonido", -415, {}, "settings_sonido");
    IconoFila(sonido, TexturasMesa::IconoSonido());
    s.aSonidoOp = Interruptor(sonido, {215, 0}, [ps] { ps->ClickSonido(); });
    Node& voces = FilaAjuste(panel, "Voces", -300, {}, "settings_voces");
    IconoFila(voces, TexturasMesa::IconoVoces());
    s.aVocesOp = Interruptor(voces, {215, 0}, [ps] { ps->ClickVoces(); });
    ConstruirAyudas(panel, s);

    Node& idioma = Caja(panel, "Idioma", {0, 50}, {620, 150}, E::kPanel.WithAlpha(0.9f), 26);
    Texto(idioma, "Texto", {0, -42}, {560, 50}, 28, E::kTextoSuave, true, "settings_idioma");
    // The arrows pass a step of -1 or 1; wrapping at the ends of the list is done in
    // ClickCambiarIdioma.
    BotonRedondo(idioma, "Menos", {-240, 22}, 88, "\u25C0", {}, E::kPanelBorde, [ps] { ps->ClickCambiarIdioma(-1); });
    BotonRedondo(idioma, "Mas", {240, 22}, 88, "\u25B6", {}, E::kPanelBorde, [ps] { ps->ClickCambiarIdioma(1); });
    Caja(idioma, "Caja", {0, 22}, {340, 72}, E::kFondoArriba, 20);
    // Created empty and without a text code: ActualizarIdioma writes the language's own name into
    // it.
    s.txtIdioma = &Texto(idioma, "Nombre", {0, 22}, {330, 64}, 30, E::kOro, true, {});

    BotonOro(panel, "Tutorial", {-158, 180}, {300, 96}, "settings_tutorial", [ps] { ps->ClickTutorial(); });
    BotonOro(panel, "Rate", {158, 180}, {300, 96}, "settings_valorar", [ps] { ps->ClickRate(); });

    Node& social = Caja(panel, "Social", {0, 345}, {620, 190}, E::kPanel.WithAlpha(0.9f), 26);
    Texto(social, "Texto", {0, -65}, {560, 44}, 28, E::kTextoSuave, true, "settings_siguenos");
    BotonRedondo(social, "Facebook", {-210, 22}, 96, "f", {}, Color::Hex(0x3B5BDB),
                 [ps] { ps->PressFacebookButton(); });
    BotonRedondo(social, "Twitter", {-70, 22}, 96, "X", {}, Color::Hex(0x222233), [ps] { ps->PressTwitterButton(); });
    BotonRedondo(social, "Instagram", {70, 22}, 96, "\u25CE", {}, Color::Hex(0xD6336C),
                 [ps] { ps->PressInstagramButton(); });
    BotonRedondo(social, "Tiktok", {210, 22}, 96, "\u266A", {}, Color::Hex(0x111111),
                 [ps] { ps->PressTiktokButton(); });

    // More games shares its row with the privacy options once those may be changed (players in
    // the consent regions); alone it stands in the middle.
    Node& masJuegos =
        BotonSecundario(panel, "MasJuegos", {0, 508}, {300, 92}, "settings_mas_juegos", [ps] { ps->ClickMoreGames(); });
    // The component sits on the panel and not on the button it controls, so hiding the button does
    // not switch the component off.
    auto& privacidad = panel.AddComponent<AdViews::ModifyConsentButton>();
    AdViews::ModifyConsentButton* pc = &privacidad;
    privacidad._buttonObject = &BotonSecundario(panel, "Privacidad", {158, 508}, {300, 92}, "settings_privacidad",
                                                [pc] { pc->ButtonClick(); });
    // At -158 and 158 the two buttons, each 300 wide, leave a gap of 16 between them. When the
    // privacy button is hidden, the other returns to x = 0, where it was built.
    privacidad.onVisibility = [mj = &masJuegos](bool visible) { mj->position.x = visible ? -158.0f : 0.0f; };
    s.txtVersion = &Texto(panel, "Version", {0, 592}, {400, 40}, 24, E::kTextoSuave, false, {});
    // Testers: five taps on the version open the diagnostics overlays.
    panel.FindChild("Version")->AddComponent<AdViews::TesterTaps>();
    // Hidden last, once the panel is complete. The animator's states switch it on when it is to
    // slide in.
    panel.SetActive(false);
}

/// The animator's panel moves: the main panel slides left, a side panel slides in from the
/// right; going back reverses it and the side panels switch off once out of sight.
void AnimarPaneles(engine::Animator& anim, Node& principal, const std::vector<std::pair<const char*, Node*>>& lados) {
    // Nodes are captured as plain pointers because the state callbacks run long after this
    // function has returned.
    Node* p = &principal;
    // Slides a panel out and switches it off at the end. One that is already off is skipped, so
    // panels that were not showing do not cross the screen.
    auto salir = [](Node* n, float x) {
        if (!n->IsActiveSelf())
            return;
        // Stops a slide that is still running, so two tweens do not pull the same panel in
        // different directions.
        engine::Tweens::KillAll(*n);
        engine::Tweens::Move(*n, {x, 0}, kTiempoPanel).Ease(engine::Ease::InOutCubic).OnComplete([n] {
            n->SetActive(false);
        });
    };
    // Slides a panel in to the centre. A hidden panel is first placed at the edge it comes from;
    // one caught while leaving turns round from where it is and does not jump.
    auto entrar = [](Node* n, float desde) {
        // This must drop the pending slide out as well: its completion would switch off the panel
        // that is now coming back.
        engine::Tweens::KillAll(*n);
        if (!n->IsActiveSelf()) {
            n->position = {desde, 0};
            n->SetActive(true);
        }
        engine::Tweens::Move(*n, {0, 0}, kTiempoPanel).Ease(engine::Ease::OutCubic);
    };
    // The list is captured by copy, since the caller passes a temporary that is gone by the time
    // the state is entered.
    anim.AddState(Ctrl_Menu::kEstadoPrincipal, kTiempoPanel, [p, lados, salir, entrar] {
        for (auto& [estado, panel] : lados)
            salir(panel, kAnchoPantalla);
        // The main panel comes back from the left, the side it left by, while the side panels
        // leave to the right.
        entrar(p, -kAnchoPantalla);
    });
    for (auto& [estado, panel] : lados) {
        // A structured binding cannot be captured by a lambda before C++20, so the panel is copied
        // into an ordinary pointer first.
        Node* n = panel;
        anim.AddState(estado, kTiempoPanel, [p, n, otros = lados, salir, entrar] {
            // The other side panels are sent out too, so a direct change from one side panel to
            // another leaves just the chosen one on screen.
            for (auto& [e, o] : otros)
                if (o != n)
                    salir(o, kAnchoPantalla);
            salir(p, -kAnchoPantalla);
            entrar(n, kAnchoPantalla);
        });
    }
    // The first argument names the trigger and the second the state it leads to. These transitions
    // start from any state, so a change can be asked for while another slide is running.
    anim.AddAnyStateTransition("menu", Ctrl_Menu::kEstadoPrincipal);
    anim.AddAnyStateTransition("multi", Ctrl_Menu::kEstadoMulti);
    anim.AddAnyStateTransition("perfil", Ctrl_Menu::kEstadoPerfil);
    anim.AddAnyStateTransition("ranking", Ctrl_Menu::kEstadoRanking);
    anim.AddAnyStateTransition("settings", Ctrl_Menu::kEstadoSettings);
}

// The native ad's room below the buttons: while the element shows, the logo and the buttons
// rise so it fits between the last button and the bottom bar; without it all is back in place.
class NativeAdRoom : public engine::Component {
public:
    // The logo can rise less than the buttons because there is spare room under it. Raised, its
    // box ends at -350 + 130 = -220, and the first button's top is at -140 - 65 = -205, so 15
    // units remain between them.
    static constexpr float kLogoRise = 60;
    // Raised by 130, the "how to play" row goes from 295 to 165 and ends at 211. The bottom bar
    // starts at 420, and the ad's centre at 320 lies about halfway between.
    static constexpr float kButtonsRise = 130;
    /// The element's centre: between the raised "how to play" row and the bottom bar.
    static constexpr Vec2 kElementCentre{0, 320};

    AdViews::NativeAdDisplay* display = nullptr;
    Node* logo = nullptr;
    // Moved together by the same amount, so their spacing does not change. The scene function adds
    // the other game's button later, before the first shift.
    std::vector<Node*> buttons;

    void Update() override {
        const bool room = display && display->GetNode().IsActiveSelf();
        // Positions are shifted by a difference, so this must happen once per change. Without the
        // test the buttons would climb another 130 on every frame the ad is showing.
        if (room == m_room)
            return;
        m_room = room;
        // Up is negative y. The first button goes from -10 to -140 when the ad appears and back to
        // -10 when it goes. The menu's tweens on these buttons change only their scale, so they do
        // not fight over the position.
        const float sign = room ? -1.0f : 1.0f;
        if (logo)
            logo->position.y += sign * kLogoRise;
        for (Node* b : buttons)
            b->position.y += sign * kButtonsRise;
    }

private:
    // Starts as false to match the layout as built, with nothing raised.
    bool m_room = false;
};

void ConstruirPrincipal(Node& principal, Ctrl_Menu& menu) {
    Ctrl_Menu* m = &menu;
    // Top bar: photo with level badge, wallet with its plus button.
    Caja(principal, "Barra", {0, -565}, {kAnchoPantalla, 150}, E::kPanel.WithAlpha(0.85f), 0);
    Caja(principal, "Filete", {0, -489}, {kAnchoPantalla, 4}, E::kOro, 0);
    Node& foto = Circulo(principal, "Foto", {-270, -565}, 124, E::kOro);
    Node& imagen = Circulo(foto, "Imagen", {0, 0}, 112, Color::White());
    auto* img = imagen.GetComponent<engine::Image>();
    img->texture = "pictures/avatar_default.png";
    menu.imgUsuario = img;
    AlPulsar(foto, [m] { m->ClickPerfil(); });
    // Circulo lets taps through, so the gold ring has to be made a target for its handler. The
    // picture and the level badge inside stay transparent to taps, and tapping them opens the
    // profile too.
    foto.GetComponent<engine::Image>()->raycastTarget = true;
    Node& nivel = Circulo(foto, "Nivel", {50, 46}, 58, E::kOroOscuro);
    Circulo(nivel, "Cara", {0, 0}, 50, E::kOro);
    // The digit is a starting text; the label is handed to the menu controller together with the
    // bar below.
    menu.txtNivel = &Texto(nivel, "Numero", {0, 0}, {50, 50}, 26, E::kNumero, true, {}, "1");
    auto& bienvenida = Texto(principal, "Hola", {-85, -592}, {200, 44}, 32, E::kTexto, true, "menu_hola");
    bienvenida.align = engine::TextAlign::Left;
    auto& nivelRotulo = Texto(principal, "NivelTexto", {-85, -552}, {200, 36}, 24, E::kTextoSuave, true, "menu_nivel");
    nivelRotulo.align = engine::TextAlign::Left;
    Node& barra = Caja(principal, "BarraNivel", {-100, -522}, {170, 16}, E::kFondoArriba, 8);
    // The fill is 4 smaller than its track in both directions, which leaves a 2-unit border. It
    // starts at 0, so the bar looks empty until the controller sets a value.
    Node& relleno = Caja(barra, "Relleno", {0, 0}, {166, 12}, E::kOro, 6);
    auto* rellenoImg = relleno.GetComponent<engine::Image>();
    rellenoImg->fillAmount = 0.0f;
    menu.imgNivel = rellenoImg;

    Node& cartera = Caja(principal, "Cartera", {175, -565}, {270, 84}, E::kFondoArriba, 42);
    // Three nested pills draw the wallet's outline: 270 x 84, 262 x 76 and 254 x 68, each 4 units
    // in from the last.
    Caja(cartera, "Borde", {0, 0}, {262, 76}, E::kPanelBorde, 38);
    Caja(cartera, "Fondo", {0, 0}, {254, 68}, E::kFondoArriba, 34);
    Node& icono = cartera.AddChild("Icono");
    icono.position = {-95, 0};
    icono.size = {58, 66};
    auto& iconoImg = icono.AddComponent<engine::Image>();
    iconoImg.textureRef = TexturasMesa::IconoCarton();
    iconoImg.preserveAspect = true;
    iconoImg.raycastTarget = false;
    menu.txtCartones = &Texto(cartera, "Numero", {0, 0}, {110, 60}, 40, E::kOro, true, {}, "5");
    BotonRedondo(cartera, "MasCartones", {110, 0}, 72, "+", {}, E::kVerde, [m] { m->ClickMasCartones(); });

    // The logo: five column balls over the game's name.
    Node& logo = principal.AddChild("Logo");
    // The balls and the title are children of this node, so NativeAdRoom can raise the whole logo
    // by moving the parent while the balls go on bobbing within it.
    logo.position = {0, -290};
    logo.size = {640, 260};
    static constexpr const char* kLetras[] = {"B", "I", "N", "G", "O"};
    for (int i = 0; i < 5; ++i) {
        Node& bola = logo.AddChild(kLetras[i]);
        bola.size = {112, 112};
        // The balls stand at x = -248, -124, 0, 124 and 248. With a width of 112 that leaves 12
        // between them. Odd ones sit 16 higher, which gives the zigzag.
        bola.position = {-248.0f + 124.0f * static_cast<float>(i), i % 2 == 0 ? -40.0f : -56.0f};
        auto& b = bola.AddComponent<engine::Image>();
        b.textureRef = TexturasMesa::Bola(i);
        b.raycastTarget = false;
        Texto(bola, "Letra", {0, 7}, {70, 60}, 44, E::kNumero, true, {}, kLetras[i]);
        // Starts at zero size for the pop that follows; the delays run from 0.15 to 0.47 s, so the
        // balls appear from left to right.
        bola.scale = {0, 0};
        engine::Tweens::Scale(bola, {1, 1}, 0.45f)
            .Ease(engine::Ease::OutBack)
            .Delay(0.15f + 0.08f * static_cast<float>(i));
        // The bobbing starts after the ball's pop has ended: the first pops until 0.60 s and bobs
        // from 0.8 s, the last pops until 0.92 s and bobs from 1.4 s. It swings without end
        // between the resting place and 10 units above it.
        engine::Tweens::Move(bola, {bola.position.x, bola.position.y - 10}, 1.2f)
            .Ease(engine::Ease::InOut)
            .Delay(0.8f + 0.15f * static_cast<float>(i))
            .Loops(-1, engine::LoopMode::Yoyo);
    }
    auto& titulo = Texto(logo, "Titulo", {0, 80}, {640, 110}, 84, E::kOro, true, {}, "BINGO 75");
    titulo.shadow = true;
    titulo.outlineColor = E::kNumero;
    titulo.outlineWidth = 3;

    // The two ways to play.
    Node& solo = BotonOro(principal, "JugarSolo", {0, -10}, {560, 130}, "menu_jugar_solo", [m] { m->Click1Player(); });
    Node& amigos = Boton(principal, "JugarAmigos", {0, 150}, {560, 130}, E::kVerde, Color::Hex(0x1E7D4A), E::kTexto,
                         "menu_jugar_amigos", 44, [m] { m->ClickMultiplayer(); });
    // Gathered so that both buttons share one entrance, the second 0.1 s after the first.
    Node* botones[] = {&solo, &amigos};
    for (int i = 0; i < 2; ++i) {
        botones[i]->scale = {0, 0};
        // The solo button's pop ends at 0.35 + 0.45 = 0.80 s, before the endless pulse begins at
        // 1.2 s. Both drive the same scale, so a longer pop or a shorter delay must keep them
        // apart.
        engine::Tweens::Scale(*botones[i], {1, 1}, 0.45f)
            .Ease(engine::Ease::OutBack)
            .Delay(0.35f + 0.1f * static_cast<float>(i));
    }
    // A gentle pulse invites the first tap.
    engine::Tweens::Scale(solo, {1.04f, 1.04f}, 0.8f)
        .Ease(engine::Ease::InOut)
        .Delay(1.2f)
        .Loops(-1, engine::LoopMode::Yoyo);

    Node& tutorial = BotonSecundario(principal, "Tutorial", {0, 295}, {400, 92}, "menu_como_jugar", [m] {
        // The click is played here because this callback goes straight to MostrarTutorial and not
        // through one of the Click handlers.
        if (AudioManager::Instance)
            AudioManager::Instance->PlayClick(1.0f);
        m->MostrarTutorial(true);
    });

    // The native ad, hidden until one is loaded.
    auto& room = principal.AddChild("NativeAdRoom").AddComponent<NativeAdRoom>();
    // The watcher has a node of its own, apart from the element whose active flag it reads, so
    // hiding the ad does not switch the watcher off.
    room.display = &AdViews::NativeAdFeed::Build(principal, "NativeAd", NativeAdRoom::kElementCentre);
    // Placed like the rest of the menu, about the screen's centre.
    room.display->GetNode().anchor = {0.5f, 0.5f};
    room.logo = &logo;
    // These three start the list; the order has no effect, since each is moved by the same amount.
    room.buttons = {&solo, &amigos, &tutorial};

    // Bottom bar: profile, ranking, rate, settings.
    Caja(principal, "Pie", {0, 530}, {kAnchoPantalla, 220}, E::kPanel.WithAlpha(0.85f), 0);
    Caja(principal, "FiletePie", {0, 420}, {kAnchoPantalla, 4}, E::kOro, 0);
    // One row of the table below holds all that differs between the bottom buttons; position and
    // entrance come from the index.
    struct Icono {
        const char* nombre;
        const char* glifo;
        const char* code;
        std::function<void()> fn;
        Color color;
    };
    Icono iconos[] = {
        {"Perfil", "\u263A", "menu_perfil", [m] { m->ClickPerfil(); }, E::kPanelBorde},
        {"Ranking", "\u265B", "menu_ranking", [m] { m->ClickRanking(); }, E::kPanelBorde},
        {"Rate", "\u2605", "menu_valorar", [m] { m->ClickMainMenuRate(); }, E::kPanelBorde},
        {"Settings", "\u2699", "menu_ajustes", [m] { m->ClickSettings(); }, E::kPanelBorde},
    };
    for (int i = 0; i < 4; ++i) {
        // The buttons stand at x = -255, -85, 85 and 255. The 170 between them is just more than
        // the 166 width of a caption, so neighbouring captions do not overlap.
        Node& b = BotonRedondo(principal, iconos[i].nombre, {-255.0f + 170.0f * static_cast<float>(i), 500}, 104,
                               iconos[i].glifo, iconos[i].code, iconos[i].color, iconos[i].fn);
        b.scale = {0, 0};
        // The entrances are staggered by 0.07 s, from 0.5 s for the first to 0.71 s for the last.
        engine::Tweens::Scale(b, {1, 1}, 0.4f).Ease(engine::Ease::OutBack).Delay(0.5f + 0.07f * static_cast<float>(i));
    }
    // Signed out there is no profile to open yet.
    if (!GameManager::Instance || !GameManager::Instance->userLoggedIn)
        if (Node* perfil = principal.FindChild("Perfil"))
            if (auto* img2 = perfil->FindChild("Cara")->GetComponent<engine::Image>())
                img2->color = E::kPanel;

    // The diagnostic line doubles as the way into the social-login test screen.
    auto& debug = Texto(principal, "Debug", {0, 620}, {700, 36}, 18, E::kTextoSuave.WithAlpha(0.6f), false, {});
    // A label is made a tap target here, since there is no button face behind the text to catch
    // the tap.
    debug.raycastTarget = true;
    AlPulsar(debug.GetNode(), [m] { m->ClickFacebook(); });
    menu.txtDebug = &debug;
}

void ConstruirPrompts(Node& root, Ctrl_Menu& menu) {
    Ctrl_Menu* m = &menu;
    // Each Popup call points this at its new window, so a popup's content has to be added before
    // the next one is created. The callbacks do not capture it for the same reason.
    Node* v = nullptr;

    // Rating prompt.
    Node& rate = Popup(root, "PopupRate", {620, 640}, v);
    Texto(*v, "Titulo", {0, -240}, {560, 80}, 44, E::kOro, true, "rate_titulo").shadow = true;
    for (int i = 0; i < 5; ++i) {
        // The stars are spaced 90 apart from -180 to 180. They are decoration: none has a handler,
        // and the answer comes from the buttons below.
        auto& estrella = Texto(*v, "Estrella" + std::to_string(i), {-180.0f + 90.0f * static_cast<float>(i), -140},
                               {90, 90}, 76, E::kOro, true, {}, "\u2605");
        estrella.shadow = true;
    }
    Texto(*v, "Texto", {0, -40}, {540, 110}, 32, E::kTexto, false, "rate_texto");
    // The three buttons give three different answers: yes passes true, later passes false, and
    // "not again" has its own handler.
    BotonOro(*v, "Valorar", {0, 80}, {460, 100}, "rate_ahora", [m] { m->ClickRate(true); });
    BotonSecundario(*v, "Luego", {-120, 210}, {230, 86}, "rate_luego", [m] { m->ClickRate(false); });
    BotonSecundario(*v, "Nunca", {120, 210}, {230, 86}, "rate_nunca", [m] { m->ClickRateNotAgain(); });
    menu.puRate = &rate;

    // Tutorial offer.
    Node& tuto = Popup(root, "PopupTutorial", {620, 560}, v);
    Texto(*v, "Titulo", {0, -200}, {560, 80}, 44, E::kOro, true, "tuto_titulo").shadow = true;
    // An illustration that reuses the line prize's icon; its shape is kept within the 120 x 136
    // box.
    Node& carton = v->AddChild("Carton");
    carton.position = {0, -85};
    carton.size = {120, 136};
    auto& ci = carton.AddComponent<engine::Image>();
    ci.textureRef = TexturasMesa::IconoPremio(ePremio::line);
    ci.preserveAspect = true;
    ci.raycastTarget = false;
    Texto(*v, "Texto", {0, 40}, {540, 100}, 30, E::kTexto, false, "tuto_texto");
    BotonSecundario(*v, "No", {-135, 180}, {240, 100}, "tuto_no", [m] { m->ClickTutorial(false); });
    BotonOro(*v, "Si", {135, 180}, {240, 100}, "tuto_si", [m] { m->ClickTutorial(true); });
    menu.puTutorial = &tuto;

    // The exit prompt last: it opens over any other popup.
    Node& salir = Popup(root, "ExitPrompt", {600, 420}, v);
    // The component sits on the popup's root, beside the veil, and its two handlers are bound to
    // the buttons inside the window.
    auto& exit = salir.AddComponent<ExitPrompt>();
    ExitPrompt* pe = &exit;
    Texto(*v, "Titulo", {0, -110}, {540, 80}, 44, E::kOro, true, "salir_titulo").shadow = true;
    Texto(*v, "Texto", {0, -20}, {520, 90}, 32, E::kTexto, false, "salir_texto");
    BotonSecundario(*v, "No", {-135, 120}, {240, 100}, "salir_no", [pe] { pe->ClickNo(); });
    BotonOro(*v, "Si", {135, 120}, {240, 100}, "salir_si", [pe] { pe->ClickYes(); });
    menu.ExitPrompt_GO = &salir;
}

// ---- profile, ranking and the game button ---------------------------------------------------

Node& FotoRedonda(Node& parent, const std::string& name, Vec2 pos, float d, engine::Image*& out) {
    // Returns the gold frame for placing further children, and gives the inner image through `out`
    // so a controller can change the picture. The image is 10 smaller, so a 5-unit ring of the
    // frame stays visible.
    Node& marco = Circulo(parent, name, pos, d, E::kOro);
    Node& imagen = Circulo(marco, "Imagen", {0, 0}, d - 10, Color::White());
    auto* img = imagen.GetComponent<engine::Image>();
    // The default portrait stands in until the controller puts another picture in this image.
    img->texture = "pictures/avatar_default.png";
    out = img;
    return marco;
}

void ConstruirPerfil(Node& paneles, Ctrl_Menu& menu, Node& root) {
    Node& panel = paneles.AddChild("Perfil");
    panel.size = engine::kDesignSize;
    auto& p = panel.AddComponent<Ctrl_Perfil>();
    Ctrl_Perfil* pp = &p;
    // The back arrow runs the same handler as the save button, so leaving the panel this way goes
    // through the saving path as well.
    CabeceraPanel(panel, "menu_perfil", [pp] { pp->ClickGuardar(); });

    Node& foto = FotoRedonda(panel, "Foto", {0, -300}, 260, p.imgFoto);
    // The picked photo, shown instead of the downloaded one.
    Node& elegida = Circulo(foto, "Elegida", {0, 0}, 250, Color::White());
    p.riFoto = elegida.GetComponent<engine::Image>();
    elegida.SetActive(false);
    Node& recortada = Circulo(panel, "Recortada", {200, -220}, 128, Color::White());
    p.croppedImageHolder = recortada.GetComponent<engine::Image>();
    recortada.SetActive(false);
    BotonSecundario(panel, "ClickFoto", {0, -110}, {360, 88}, "perfil_foto", [pp] { pp->ClickFoto(); });

    Node& fila = Caja(panel, "Nombre", {0, 20}, {620, 120}, E::kPanel.WithAlpha(0.9f), 26);
    Texto(fila, "Rotulo", {-210, 0}, {160, 60}, 30, E::kTextoSuave, true, "perfil_nombre");
    // The field's box has to catch taps for the text input placed on it, and Caja switches that
    // off.
    Node& campo = Caja(fila, "Campo", {80, 0}, {400, 84}, E::kFondoArriba, 20);
    campo.GetComponent<engine::Image>()->raycastTarget = true;
    auto& input = campo.AddComponent<engine::TextInput>();
    input.maxLength = 20;
    input.fontSize = 34;
    p.inputNombre = &input;

    Node& nivel = Caja(panel, "Nivel", {0, 170}, {620, 130}, E::kPanel.WithAlpha(0.9f), 26);
    Texto(nivel, "Rotulo", {-210, -28}, {160, 50}, 28, E::kTextoSuave, true, "perfil_nivel");
    p.txtNivel = &Texto(nivel, "Numero", {-210, 22}, {160, 50}, 40, E::kOro, true, {}, "1");
    Node& barra = Caja(nivel, "Barra", {90, -10}, {380, 26}, E::kFondoArriba, 13);
    Node& relleno = Caja(barra, "Relleno", {0, 0}, {374, 20}, E::kOro, 10);
    p.imgExp = relleno.GetComponent<engine::Image>();
    // The bar starts empty and the text beside it at "0 / 0"; the controller holds both pointers
    // to fill them in.
    p.imgExp->fillAmount = 0;
    p.txtExp = &Texto(nivel, "Exp", {90, 32}, {380, 40}, 26, E::kTexto, false, {}, "0 / 0");

    p.txtEstado = &Texto(panel, "Estado", {0, 280}, {620, 80}, 26, E::kOro, false, {});
    // The controller's goGuardado is the save button's own node.
    p.goGuardado =
        &BotonOro(panel, "ClickGuardarPerfil", {0, 400}, {420, 110}, "perfil_guardar", [pp] { pp->ClickGuardar(); });

    // The in-game chooser of the Pictures folder.
    Node* v = nullptr;
    // The chooser and the cropper hang from the scene's root and not from the panel, so they cover
    // the whole screen and do not slide with the profile.
    Node& selector = Popup(root, "SelectorFotos", {640, 900}, v);
    Texto(*v, "Titulo", {0, -390}, {580, 70}, 30, E::kOro, true, "perfil_elegir");
    // Left empty here: its rows are made each time llenarSelector runs.
    Node& lista = v->AddChild("Lista");
    lista.size = {600, 680};
    auto* vacio = &Texto(*v, "Vacio", {0, 0}, {560, 120}, 28, E::kTexto, false, "perfil_sin_imagenes");
    // Cancelling just hides the popup. The handler touches no controller, so the profile keeps
    // what it had.
    BotonSecundario(*v, "CerrarSelector", {0, 390}, {300, 80}, "recortar_cancelar", [s = &selector] {
        UI::Click();
        s->SetActive(false);
    });
    p.goSelector = &selector;
    // Rebuilds the list of files from nothing on each call. It captures pointers to the list and
    // the message, which live as long as the popup.
    p.llenarSelector = [pp, l = &lista, vacio](const std::vector<std::filesystem::path>& archivos) {
        // Rows marked for destruction can still be among the children, so those already marked are
        // skipped. Walking by a rising index relies on Destroy not removing the child on the spot.
        for (std::size_t i = 0; i < l->ChildCount(); ++i)
            if (!l->ChildAt(i)->IsPendingDestroy())
                l->ChildAt(i)->Destroy();
        // The "no images" message shows exactly when there is nothing to list.
        vacio->GetNode().SetActive(archivos.empty());
        // Eight rows are what the list can hold: the last stands at -300 + 84 * 7 = 288 and ends
        // at 326, inside the list's lower edge at 340. Further files are left out.
        const std::size_t n = std::min<std::size_t>(archivos.size(), 8);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& archivo = archivos[i];
            // The path is captured by copy, because the list of files belongs to the caller and
            // the tap comes later. The text code is empty, as a file name is not translated.
            Node& b = BotonSecundario(*l, "Archivo" + std::to_string(i), {0, -300.0f + 84.0f * static_cast<float>(i)},
                                      {560, 76}, {}, [pp, archivo] { pp->SeleccionarArchivo(archivo); });
            // "Texto" is the name Boton gives its caption; renaming it there would leave these
            // rows blank.
            if (Node* t = b.FindChild("Texto"))
                if (auto* label = t->GetComponent<engine::Label>())
                    label->text = archivo.filename().string();
        }
    };

    // The circular cropper.
    Node& crop = Popup(root, "Recortador", {640, 760}, v);
    auto& rec = crop.AddComponent<Ctrl_Recortador>();
    Node& vista = Circulo(*v, "Vista", {0, -90}, Ctrl_Recortador::kLadoVista, Color::White());
    // The round view must receive input itself, so the setting made by Circulo is reversed.
    vista.GetComponent<engine::Image>()->raycastTarget = true;
    rec.imgVista = vista.GetComponent<engine::Image>();
    Ctrl_Recortador* pr = &rec;
    BotonSecundario(*v, "CancelarRecorte", {-150, 290}, {260, 90}, "recortar_cancelar", [pr] { pr->ClickCancelar(); });
    BotonOro(*v, "AceptarRecorte", {150, 290}, {260, 90}, "recortar_aceptar", [pr] { pr->ClickAceptar(); });
    p.recortador = &rec;

    // The scene function reads this pointer as soon as this function returns, to give the panel to
    // the animator, so it must be set here.
    menu.vPerfil = &panel;
    panel.SetActive(false);
}

void ConstruirRanking(Node& paneles, Ctrl_Menu& menu) {
    Node& panel = paneles.AddChild("Ranking");
    panel.size = engine::kDesignSize;
    auto& r = panel.AddComponent<Ctrl_Ranking>();
    Ctrl_Ranking* pr = &r;
    CabeceraPanel(panel, "menu_ranking", [pr] { pr->ClickBack(); });
    // Opens the help window with true; the button inside that window closes it with false.
    BotonRedondo(panel, "Ayuda", {285, -560}, 80, "?", {}, E::kPanelBorde, [pr] { pr->ClickMostrarHelp(true); });
    Node& lista = panel.AddChild("Lista");
    lista.size = {660, 900};
    lista.position = {0, 40};
    r.lVertical = &lista;
    r.txtEstado = &Texto(panel, "Estado", {0, -380}, {600, 60}, 28, E::kTextoSuave, false, {});
    // Makes one ranking row under the parent it is given and returns the row's component with its
    // fields connected. It captures nothing, so it can be called long after this function ends.
    // Rows are created at 0, 0 and still need to be placed.
    r.pfPosRanking = [](Node& padre) -> Ctrl_PosRanking& {
        // The row is 10 lower than kAltoFila, which leaves a gap of 10 when rows are stacked at
        // that pitch.
        Node& fila = Caja(padre, "Fila", {0, 0}, {640, Ctrl_Ranking::kAltoFila - 10}, E::kPanel.WithAlpha(0.92f), 24);
        auto& c = fila.AddComponent<Ctrl_PosRanking>();
        c.txtPos = &Texto(fila, "Pos", {-270, 0}, {90, 60}, 34, E::kOro, true, {}, "");
        FotoRedonda(fila, "Foto", {-175, 0}, 84, c.imgFoto);
        c.txtNombre = &Texto(fila, "Nombre", {30, 0}, {300, 60}, 32, E::kTexto, true, {}, "");
        // The name is left-aligned in a box that starts at 30 - 150 = -120, just clear of the
        // photo, which ends at -175 + 42 = -133.
        c.txtNombre->align = engine::TextAlign::Left;
        Node& nivel = Circulo(fila, "Nivel", {260, 0}, 70, E::kOroOscuro);
        c.txtNivel = &Texto(nivel, "Numero", {0, 0}, {66, 60}, 28, E::kNumero, true, {}, "1");
        return c;
    };
    // Unlike the popups, this window belongs to the panel and slides with it. It is created after
    // the list so that it lies over the rows.
    Node& ayuda = Caja(panel, "VentanaHelp", {0, 0}, {600, 420}, E::kPanelBorde, 36);
    ayuda.GetComponent<engine::Image>()->raycastTarget = true;
    Texto(ayuda, "Texto", {0, -40}, {540, 260}, 30, E::kTexto, false, "ranking_ayuda");
    BotonOro(ayuda, "CerrarAyuda", {0, 140}, {260, 90}, "recortar_aceptar", [pr] { pr->ClickMostrarHelp(false); });
    ayuda.SetActive(false);
    r.goVentanaHelp = &ayuda;
    menu.vRanking = &panel;
    panel.SetActive(false);
}

void ConstruirBotonJuego(Node& principal) {
    // Shares the row of the "how to play" button: that one ends at x = 200 and this one starts at
    // 275 - 60 = 215.
    Node& boton = Caja(principal, "BotonJuego", {275, 295}, {120, 120}, E::kOroOscuro, 28);
    boton.GetComponent<engine::Image>()->raycastTarget = true;
    // The group sits on the outer node, so its alpha covers the frame and the picture together.
    auto& grupo = boton.AddComponent<engine::CanvasGroup>();
    Node& imagen = Caja(boton, "Imagen", {0, 0}, {108, 108}, E::kPanel, 24);
    auto& b = boton.AddComponent<Ctrl_BotonRemoteConfig>();
    b.imgJuego = imagen.GetComponent<engine::Image>();
    b.grupo = &grupo;
    Ctrl_BotonRemoteConfig* pb = &b;
    AlPulsar(boton, [pb] { pb->ClickGame(); });
}

} // namespace

void ConstruirEscenaMenu(engine::Scene& scene) {
    Node& root = scene.Root();
    // Created first, so that everything added to the root later is drawn over it.
    Escenas::CrearFondo(root);
    // The menu's controller first, so it reads the back key before the panels act on it.
    auto& menu = root.AddComponent<Ctrl_Menu>();

    Node& paneles = root.AddChild("Paneles");
    // The main and side panels share this parent, which also carries the animator that slides
    // them.
    paneles.size = engine::kDesignSize;
    Node& principal = paneles.AddChild("Principal");
    principal.size = engine::kDesignSize;
    ConstruirPrincipal(principal, menu);
    Ctrl_Multiplayer& multiplayer = ConstruirPanelMultiplayer(paneles, [] { Volver(); });
    Node& multi = multiplayer.GetNode();
    menu.multiplayer = &multiplayer;
    ConstruirPerfil(paneles, menu, root);
    ConstruirRanking(paneles, menu);
    // Both pointers were set by the two calls above; these lines must stay after them.
    Node& perfil = *menu.vPerfil;
    Node& ranking = *menu.vRanking;
    ConstruirSettings(paneles, menu);
    // Built after the main panel, so it is not yet in the list of buttons that rise for the ad;
    // the step below finds both nodes by name and adds it.
    ConstruirBotonJuego(principal);
    // The other game's button shares the "how to play" row: it rises with it.
    if (Node* room = principal.FindChild("NativeAdRoom"))
        if (Node* juego = principal.FindChild("BotonJuego"))
            room->GetComponent<NativeAdRoom>()->buttons.push_back(juego);
    menu.vMulti = &multi;

    // The animator comes after the panels because its states store pointers to them. Settings is
    // looked up by name, since its builder hands over only the component.
    auto& anim = paneles.AddComponent<engine::Animator>();
    AnimarPaneles(anim, principal,
                  {{Ctrl_Menu::kEstadoMulti, &multi},
                   {Ctrl_Menu::kEstadoPerfil, &perfil},
                   {Ctrl_Menu::kEstadoRanking, &ranking},
                   {Ctrl_Menu::kEstadoSettings, paneles.FindChild("Settings")}});
    menu.animator = &anim;

    // Added to the root after the panels, so these windows open over whichever panel is showing.
    // The prompts come later still and can cover them.
    menu.go1VezDia = &ConstruirCartones1VezDia(root).GetNode();
    menu.goMasCartones = &ConstruirMasCartones(root).GetNode();
    menu.goNoCartones = &ConstruirSinCartones(root).GetNode();
    ConstruirPrompts(root, menu);

    // The run's rating flow; a copy made by a later menu removes itself.
    if (!RateNativo::Instance) {
        Node& rate = root.AddChild("RateNativo");
        rate.AddComponent<RateNativo>();
    }
}
