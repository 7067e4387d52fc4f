#pragma once
// Node pieces the online screens share.

#include "engine/Image.h"
#include "engine/Node.h"
#include "ui/ConstruirUI.h"

#include <string>

namespace PiezasOnline {

/// A rounded box (a card, a key, a bubble), centre-placed in its parent; radius 0 draws a plain
/// rectangle.
inline engine::Node& Caja(engine::Node& padre, const std::string& nombre, engine::Vec2 pos, engine::Vec2 tam,
                          engine::Color color, float radio) {
    engine::Node& n = UI::Hijo(padre, nombre, pos, tam);
    UI::Forma(n, radio > 0 ? engine::Image::Shape::RoundedRect : engine::Image::Shape::Rect, color, radio);
    return n;
}

} // namespace PiezasOnline
