/*
 * Creates nodes and gives them their components: Nodo places, Forma and Texto draw, AlPulsar makes
 * pressable, and the larger helpers combine these. Each returns a reference to what it made, so
 * the caller can go on setting it up.
 */
#include "ui/ConstruirUI.h"

#include "shell/AudioManager.h"
#include "shell/SetText.h"

#include <algorithm>
#include <utility>

using namespace engine;

namespace UI {

Node& Nodo(Node& padre, const std::string& nombre, Vec2 centro, Vec2 tam) {
    Node& n = padre.AddChild(nombre);
    // With this anchor and pivot, a child in the middle of a 96 by 92 panel goes at {48, 46}.
    n.anchor = {0.0f, 0.0f};
    n.pivot = {0.5f, 0.5f};
    n.position = centro;
    n.size = tam;
    return n;
}

Node& Hijo(Node& padre, const std::string& nombre, Vec2 pos, Vec2 tam) {
    Node& n = padre.AddChild(nombre);
    n.position = pos;
    n.size = tam;
    return n;
}

Vec2 CajaRotulo(Vec2 boton) {
    // The ends curve in over about a third of the height on each side; a few pixels more of air.
    const float margen = boton.y * 0.35f + 6.0f;
    // A 460 by 128 button has a margin of 50.8 and so a box of 358.4 by 112. Very small buttons
    // get 0, not a negative size.
    return {std::max(0.0f, boton.x - 2.0f * margen), std::max(0.0f, boton.y - 16.0f)};
}

Image& Forma(Node& n, Image::Shape forma, Color color, float radio, bool raycast) {
    auto& img = n.AddComponent<Image>();
    img.shape = forma;
    img.color = color;
    img.cornerRadius = radio;
    img.raycastTarget = raycast;
    return img;
}

Label& Texto(Node& n, const std::string& texto, float tam, Color color, bool negrita) {
    auto& l = n.AddComponent<Label>();
    l.text = texto;
    l.fontSize = tam;
    l.bold = negrita;
    l.color = color;
    return l;
}

Label& TextoTraducido(Node& n, const std::string& codigo, float tam, Color color, bool negrita,
                      const std::string& ingles) {
    Label& l = Texto(n, ingles, tam, color, negrita);
    n.AddComponent<SetText>(codigo);
    return l;
}

Node& PanelConBorde(Node& padre, const std::string& nombre, Vec2 centro, Vec2 tam, float radio, Color relleno,
                    Color borde, float grosor) {
    Node& n = Nodo(padre, nombre, centro, tam);
    Node& rim = Nodo(n, "Borde", tam * 0.5f, tam + Vec2{grosor * 2, grosor * 2});
    // The radius grows with the rim's thickness, so both curves share a centre and the rim stays
    // equally wide around the corners.
    Forma(rim, Image::Shape::RoundedRect, borde, radio + grosor);
    Node& fondo = Nodo(n, "Fondo", tam * 0.5f, tam);
    // The panel node has no shape of its own; touches land on this fill, while the rim ignores
    // them.
    Forma(fondo, Image::Shape::RoundedRect, relleno, radio, true);
    return n;
}

Button& AlPulsar(Node& n, std::function<void()> accion) {
    auto& b = n.AddComponent<Button>();
    b.onClick.Connect(std::move(accion)).Detach();
    return b;
}

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick();
}

} // namespace UI
