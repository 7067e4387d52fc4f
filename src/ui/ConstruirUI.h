#pragma once

// Small node-building helpers shared by the screen builders, so each screen does not carry
// its own copy of them.

#include "engine/Button.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"

#include <functional>
#include <string>

namespace UI {

/// The one glyph of every back button (the ◀ ▶ pair is for stepping through choices).
inline constexpr const char* kGlifoVolver = "\u2190"; // ←

/// A child placed by its centre, measured from its parent's top-left corner.
engine::Node& Nodo(engine::Node& padre, const std::string& nombre, engine::Vec2 centro, engine::Vec2 tam);

/// A child placed by position and size only, keeping the engine's default anchor and pivot.
engine::Node& Hijo(engine::Node& padre, const std::string& nombre, engine::Vec2 pos, engine::Vec2 tam);

/// The box of a rounded button's caption: clear of the rounded ends, so no caption touches them.
engine::Vec2 CajaRotulo(engine::Vec2 boton);

/// A plain shape on the node; it ignores touches unless `raycast` says otherwise.
engine::Image& Forma(engine::Node& n, engine::Image::Shape forma, engine::Color color, float radio = 0.0f,
                     bool raycast = false);

/// A fixed text on the node.
engine::Label& Texto(engine::Node& n, const std::string& texto, float tam, engine::Color color, bool negrita = false);

/// A text that follows the interface language; `ingles` shows until the text table answers.
engine::Label& TextoTraducido(engine::Node& n, const std::string& codigo, float tam, engine::Color color,
                              bool negrita = false, const std::string& ingles = {});

/// A centre-placed panel with a rim: the rim is a slightly larger rounded rect drawn first.
engine::Node& PanelConBorde(engine::Node& padre, const std::string& nombre, engine::Vec2 centro, engine::Vec2 tam,
                            float radio, engine::Color relleno, engine::Color borde, float grosor);

/// Makes the node a button that runs `accion` when pressed.
engine::Button& AlPulsar(engine::Node& n, std::function<void()> accion);

/// Plays the button click, if the audio manager is up.
void Click();

} // namespace UI
