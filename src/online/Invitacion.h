#pragma once
// The invitation to a room: the text with the link, put where the platform shares it (on the
// desktop the clipboard), and a notice that says where it went.

#include "engine/Signal.h"

#include <string>

namespace engine {
class Node;
} // namespace engine

struct Invitacion {
    /// The translation of "compartir_sala", one blank, the invitation address with the code.
    static std::string Texto(const std::string& direccion, const std::string& codigo);
    /// Shares the invitation of room `codigo`: the text goes to the clipboard, the result is
    /// logged ("Share result: …, selected app: clipboard") and the notice tells the player.
    static bool Compartir(const std::string& direccion, const std::string& codigo);
    /// The notice for the player (its text).
    static engine::Signal<const std::string&>& Aviso();
};

/// A notice line at the top of a screen that shows each invitation notice for a few seconds.
void ConstruirAvisoInvitacion(engine::Node& padre);
