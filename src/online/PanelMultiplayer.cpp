/*
 * Builds the menu panel for playing with friends, with three ways into a room: create one, type
 * its code or pick a friend's room. The on-screen keys edit the same text field as the physical
 * keyboard, and both the join button and submitting the field end in ClickUnirseBoton. Friend rows
 * are made later through a builder given to the controller. Positions are measured from the
 * parent's centre, with negative y above it. The panel is complete but hidden when it is returned.
 */
#include "online/PanelMultiplayer.h"
#include "online/PiezasOnline.h"

#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/ScrollList.h"
#include "engine/TextInput.h"
#include "online/Ctrl_AmigoJugando.h"
#include "online/Ctrl_Multiplayer.h"
#include "shell/SetText.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"

#include <string>

using engine::Color;
using engine::Image;
using engine::Node;
using engine::Vec2;
namespace E = EstiloMesa;

namespace {

// A caption: a text code that follows the language, or fixed text.
engine::Label& Rotulo(Node& padre, const std::string& nombre, Vec2 pos, Vec2 tam, float letra, Color color,
                      bool negrita, const std::string& codigo, const std::string& fijo = {}) {
    // `fijo` has two roles. With an empty code it is the text itself, as for the key "q"; with a
    // code it is the fallback handed over with it.
    Node& n = UI::Hijo(padre, nombre, pos, tam);
    engine::Label& l = codigo.empty() ? UI::Texto(n, fijo, letra, color, negrita)
                                      : UI::TextoTraducido(n, codigo, letra, color, negrita, fijo);
    l.wrap = true;
    return l;
}

// A raised button with an edge, a face and a caption; a CanvasGroup lets the panel dim it.
Node& Pulsador(Node& padre, const std::string& nombre, Vec2 pos, Vec2 tam, Color cara, Color borde, Color tinta,
               const std::string& codigo, const std::string& fijo, std::function<void()> accion) {
    // The face is 10 lower in height than the button, so its radius is 5 less and both keep fully
    // round ends: a button of 110 has radii of 55 and 50. The face sits 4 higher, leaving 1 of the
    // edge above and 9 below.
    const float r = tam.y * 0.5f;
    Node& n = PiezasOnline::Caja(padre, nombre, pos, tam, borde, r);
    // The outer box takes the pointer, so the visible edge counts as part of the button.
    n.GetComponent<Image>()->raycastTarget = true;
    n.AddComponent<engine::CanvasGroup>();
    PiezasOnline::Caja(n, "Cara", {0, -4}, {tam.x - 8, tam.y - 10}, cara, r - 5);
    PiezasOnline::Caja(n, "Brillo", {0, -tam.y * 0.22f}, {tam.x - 40, tam.y * 0.26f}, Color::White().WithAlpha(0.16f),
                       tam.y * 0.13f);
    Rotulo(n, "Texto", {0, -4}, {tam.x - 24, tam.y - 12}, tam.y * 0.36f, tinta, true, codigo, fijo);
    UI::AlPulsar(n, std::move(accion));
    return n;
}

// Draws the title bar and the back button. The bar spans y -635 to -485, and the gold line at -484
// covers its lower edge.
void Cabecera(Node& panel, Ctrl_Multiplayer& c) {
    PiezasOnline::Caja(panel, "Barra", {0, -560}, {720, 150}, E::kPanel.WithAlpha(0.85f), 0);
    PiezasOnline::Caja(panel, "Filete", {0, -484}, {720, 4}, E::kOro, 0);
    Node& volver = UI::Hijo(panel, "Volver", {-285, -560}, {96, 96});
    UI::Forma(volver, Image::Shape::Circle, E::kOroOscuro, 0, true);
    Node& cara = UI::Hijo(volver, "Cara", {0, -3}, {86, 86});
    UI::Forma(cara, Image::Shape::Circle, E::kPanelBorde);
    UI::Texto(cara, "\u2190", 44, E::kTexto, true).shadow = true;
    // Copies the controller's address into the lambda, so the handler does not depend on this
    // function's parameter after it returns.
    UI::AlPulsar(volver, [pc = &c] { pc->ClickCerrar(); });
    auto& t = Rotulo(panel, "Titulo", {30, -560}, {480, 90}, 50, E::kOro, true, "menu_jugar_amigos");
    // Rotulo turns wrapping on; the title has to stay on one line inside the bar.
    t.wrap = false;
    t.shadow = true;
    t.outlineColor = E::kNumero;
    t.outlineWidth = 2;
}

// The code field, the join button and the on-screen keyboard (the physical keyboard types into
// the field too once it has the focus, which it takes when the panel opens).
void EntradaCodigo(Node& panel, Ctrl_Multiplayer& c) {
    Node& tarjeta = PiezasOnline::Caja(panel, "Codigo", {0, -60}, {660, 560}, E::kPanelBorde, 36);
    PiezasOnline::Caja(tarjeta, "Fondo", {0, 0}, {650, 550}, E::kPanel, 32);
    Rotulo(tarjeta, "Titulo", {0, -235}, {600, 50}, 30, E::kTextoSuave, true, "multi_codigo", "Room code");

    Node& campo = PiezasOnline::Caja(tarjeta, "Campo", {-95, -165}, {380, 92}, E::kCasilla, 20);
    campo.GetComponent<Image>()->raycastTarget = true;
    auto& input = campo.AddComponent<engine::TextInput>();
    // Six characters and room for blanks around a pasted code, which the check removes.
    input.maxLength = 8;
    input.fontSize = 54;
    input.color = E::kNumero;
    input.align = engine::TextAlign::Center;
    input.placeholder = "------";
    c.txtInputIdSala = &input;
    // The controller keeps the button's node, whose CanvasGroup lets it dim the button.
    c.goUnirse = &Pulsador(tarjeta, "Unirse", {200, -165}, {220, 92}, E::kVerde, Color::Hex(0x1E8A50), E::kTexto,
                           "multi_unirse", "Join", [pc = &c] { pc->ClickUnirseBoton(); });
    // Submitting the field does the same as pressing the button. The text passed in is ignored,
    // because the controller already has the field in txtInputIdSala.
    input.onSubmit.Connect([pc = &c](const std::string&) { pc->ClickUnirseBoton(); }).Detach();

    static const char* const kFilas[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const float paso = 62.0f;
    for (int f = 0; f < 4; ++f) {
        const std::string fila = kFilas[f];
        // Each row is centred by its own width. Ten keys take 620, so the first is at x -279; nine
        // take 558 and start at -248. The last row adds one and a half steps for the delete key:
        // 434 + 93 = 527, starting at -232.5.
        const float ancho = static_cast<float>(fila.size()) * paso + (f == 3 ? paso * 1.5f : 0.0f);
        float x = -ancho * 0.5f + paso * 0.5f;
        for (char ch : fila) {
            const std::string letra(1, ch);
            // The empty code makes the caption fixed text, so keys are not translated. The lambda
            // holds its own copy of the letter, since the loop's string is gone by the time the
            // key is pressed. Rows are 74 apart, from y -60 to y 162.
            Pulsador(tarjeta, std::string("Tecla_") + letra, {x, -60.0f + f * 74.0f}, {56, 66}, E::kCasilla,
                     Color::Hex(0xC9C5E0), E::kNumero, {}, letra, [in = &input, letra] { in->Insert(letra); });
            x += paso;
        }
        // After the seven letters x is 201.5, the centre of a normal key. The delete key's place
        // is 93 wide instead of 62, so its centre lies a quarter step further, at 217.
        if (f == 3)
            Pulsador(tarjeta, "Tecla_Borrar", {x + paso * 0.25f, -60.0f + f * 74.0f}, {100, 66}, E::kRojo,
                     Color::Hex(0xA8323A), E::kTexto, {}, "\u232B", [in = &input] { in->Backspace(); });
    }

    // The wrong-code message (and the room object's messages) over the keyboard.
    Node& aviso = PiezasOnline::Caja(tarjeta, "NoId", {0, 245}, {600, 60}, E::kRojo, 30);
    // Starts empty: the controller writes the message here and shows or hides the box around it
    // through goNoId.
    c.txtError = &Rotulo(aviso, "Texto", {0, 0}, {580, 56}, 26, E::kTexto, true, {}, "");
    aviso.SetActive(false);
    c.goNoId = &aviso;
}

// The list and the "no friends" text occupy the same part of the card, so the controller shows the
// text just when there are no rows.
void ListaAmigos(Node& panel, Ctrl_Multiplayer& c) {
    Node& tarjeta = PiezasOnline::Caja(panel, "Amigos", {0, 420}, {660, 360}, E::kPanelBorde, 36);
    PiezasOnline::Caja(tarjeta, "Fondo", {0, 0}, {650, 350}, E::kPanel, 32);
    Rotulo(tarjeta, "Titulo", {0, -145}, {600, 50}, 30, E::kOro, true, "multi_amigos", "Friends' rooms");
    Node& lista = UI::Hijo(tarjeta, "Lista", {0, 30}, {620, 270});
    auto& scroll = lista.AddComponent<engine::ScrollList>();
    // With rows of 96, two and their gap take 202 of the 270 available; a third makes 308 and
    // needs scrolling.
    scroll.spacing = 10;
    c.vlAmigos = &lista;
    Node& vacio = UI::Hijo(tarjeta, "SinAmigos", {0, 30}, {560, 200});
    Rotulo(vacio, "Texto", {0, 0}, {560, 200}, 28, E::kTextoSuave, false, "multi_sin_amigos",
           "No friend has an open room. Play online to meet players!");
    vacio.SetActive(false);
    c.goNoFriends = &vacio;
    // Makes one friend row with an empty name and level, to be filled by whoever asked for it.
    c.pfAmigoJugando = [](Node& padre) -> Ctrl_AmigoJugando& {
        Node& fila = PiezasOnline::Caja(padre, "Amigo", {0, 0}, {600, 96}, E::kPanelBorde.WithAlpha(0.55f), 24);
        auto& a = fila.AddComponent<Ctrl_AmigoJugando>();
        Node& marco = UI::Hijo(fila, "Marco", {-245, 0}, {84, 84});
        UI::Forma(marco, Image::Shape::Circle, E::kOro);
        Node& foto = UI::Hijo(marco, "Foto", {0, 0}, {76, 76});
        a.imgFoto = &UI::Forma(foto, Image::Shape::Circle, E::kPanelBorde);
        a.txtNombre = &Rotulo(fila, "Nombre", {-40, 0}, {300, 60}, 30, E::kTexto, true, {}, "");
        a.txtNombre->align = engine::TextAlign::Left;
        Node& nivel = UI::Hijo(fila, "Nivel", {130, 0}, {64, 64});
        UI::Forma(nivel, Image::Shape::Circle, E::kOroOscuro);
        a.txtNivel = &UI::Texto(nivel, "", 26, E::kNumero, true);
        // The join button calls the row's own controller, not the panel's, so the press already
        // says which friend's room is meant.
        Ctrl_AmigoJugando* pa = &a;
        Pulsador(fila, "Entrar", {230, 0}, {130, 72}, E::kVerde, Color::Hex(0x1E8A50), E::kTexto, "multi_unirse",
                 "Join", [pa] { pa->ClickJoin(); });
        return a;
    };
}

} // namespace

Ctrl_Multiplayer& ConstruirPanelMultiplayer(Node& paneles, std::function<void()> volver) {
    Node& panel = paneles.AddChild("Multi");
    panel.size = engine::kDesignSize;
    auto& c = panel.AddComponent<Ctrl_Multiplayer>();
    // Takes over the caller's function, which the controller keeps as its way back to the menu.
    c.volverMenu = std::move(volver);
    Cabecera(panel, c);
    c.goCrear = &Pulsador(panel, "Crear", {0, -405}, {560, 110}, E::kOro, E::kOroOscuro, E::kNumero, "multi_crear",
                          "Create a room", [pc = &c] { pc->ClickCrear(); });
    EntradaCodigo(panel, c);
    ListaAmigos(panel, c);
    // Hidden after everything is connected, so the panel can be opened without further setup.
    panel.SetActive(false);
    return c;
}
