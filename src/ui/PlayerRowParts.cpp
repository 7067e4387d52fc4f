/*
 * Builds the card count and the ready marks of a player row, and returns pointers to the parts the
 * row must later show, hide or write to. Everything is created active, so the caller has to hide
 * the pieces that don't apply. The click actions are moved into the buttons, and no state is kept
 * here.
 */
#include "ui/PlayerRowParts.h"

#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/TexturasMesa.h"

#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Label.h"

#include <utility>

namespace UI {

using engine::Color;
using engine::Image;
using engine::Node;
using engine::Vec2;
namespace E = EstiloMesa;

Node& RoundButton(Node& parent, const std::string& name, Vec2 centre, float diameter, Color color,
                  const std::string& symbol, std::function<void()> action) {
    const Vec2 size{diameter, diameter};
    Node& n = Nodo(parent, name, centre, size);
    // Sits on the same node as the Button, because EstadoBoton looks for both on the one node it
    // is given.
    n.AddComponent<engine::CanvasGroup>();
    Node& shadow = Nodo(n, "Sombra", size * 0.5f + Vec2{0, 4}, size);
    Forma(shadow, Image::Shape::Circle, Color{0, 0, 0, 0.35f});
    Node& face = Nodo(n, "Cara", size * 0.5f, {diameter - 8, diameter - 8});
    // Only the face takes touches, and it is 8 smaller than the node: a diameter of 88 gives a
    // disc of 80.
    Forma(face, Image::Shape::Circle, color, 0, true);
    Node& t = Nodo(n, "Texto", size * 0.5f, size);
    Texto(t, symbol, diameter * 0.5f, Color::White(), true);
    AlPulsar(n, std::move(action));
    return n;
}

namespace {
void CardIcon(Node& parent, Vec2 centre, float side) {
    Node& icon = Nodo(parent, "Carton", centre, {side, side});
    auto& img = icon.AddComponent<Image>();
    img.textureRef = TexturasMesa::IconoCarton();
    img.raycastTarget = false;
}
} // namespace

CardCountParts BuildCardCount(Node& row, Vec2 infoCentre, Vec2 editorCentre, float scale, std::function<void()> onMinus,
                              std::function<void()> onPlus) {
    // Positions, sizes and type inside the pieces follow the scale. The two centres are in the
    // row's own pixels and stay unscaled, as do the outline width and the buttons' shadow offset.
    const float s = scale;
    CardCountParts parts;
    Node& info = Nodo(row, "CartonesInfo", infoCentre, Vec2{120, 80} * s);
    CardIcon(info, Vec2{34, 40} * s, 52 * s);
    Node& infoText = Nodo(info, "Cantidad", Vec2{92, 40} * s, Vec2{60, 60} * s);
    parts.info = &info;
    parts.infoCount = &Texto(infoText, "1", 34 * s, Color::White(), true);

    Node& editor = Nodo(row, "CartonesEditar", editorCentre, Vec2{260, 100} * s);
    parts.editor = &editor;
    // At scale 1 minus covers 4 to 92 of the editor's width, the count 92 to 168 and plus 168 to
    // 256. The three touch without overlapping, so enlarging one means moving the others.
    parts.minus = &RoundButton(editor, "Menos", Vec2{48, 50} * s, 88 * s, E::kPanelBorde, "\xE2\x88\x92",
                               std::move(onMinus)); // −
    Node& count = Nodo(editor, "Cuenta", Vec2{130, 50} * s, Vec2{76, 80} * s);
    CardIcon(count, Vec2{38, 40} * s, 64 * s);
    Node& countText = Nodo(count, "Cantidad", Vec2{38, 42} * s, Vec2{76, 60} * s);
    auto& figure = Texto(countText, "1", 34 * s, E::kNumero, true);
    // The dark figure lies over the card icon, and the white outline sets it off from the picture.
    figure.outlineColor = Color::White();
    figure.outlineWidth = 2.0f;
    parts.editorCount = &figure;
    parts.plus = &RoundButton(editor, "Mas", Vec2{212, 50} * s, 88 * s, E::kVerde, "+", std::move(onPlus));
    return parts;
}

ReadyMarks BuildReadyMarks(Node& row, Vec2 centre, float diameter) {
    const Vec2 size{diameter, diameter};
    // Keeps the proportion of a 30 point symbol in a circle of 56, so a circle of 28 gets 15.
    const float symbol = diameter * 30.0f / 56.0f;
    ReadyMarks marks;
    Node& ready = Nodo(row, "Listo", centre, size);
    Forma(ready, Image::Shape::Circle, E::kVerde);
    Node& readyText = Nodo(ready, "T", size * 0.5f + Vec2{0, 1}, size);
    Texto(readyText, "\xE2\x9C\x94", symbol, Color::White(), true); // ✔
    marks.ready = &ready;
    Node& notReady = Nodo(row, "NoListo", centre, size);
    Forma(notReady, Image::Shape::Circle, Color::Hex(0x6B6790));
    Node& notReadyText = Nodo(notReady, "T", size * 0.5f - Vec2{0, 2}, size);
    Texto(notReadyText, "\xE2\x80\xA6", symbol, Color::White(), true); // …
    marks.notReady = &notReady;
    return marks;
}

} // namespace UI
