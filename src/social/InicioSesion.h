#pragma once
// The anonymous sign-in of GameManager: waits for the cloud services system, signs in with the
// client's kept account (the same player id on every launch), and, when that fails or finds no
// connection, tries again once the connection returns, with growing delays.

#include "engine/Routine.h"
#include "engine/Signal.h"

#include <string>

class GameManager;

struct InicioSesion {
    /// Installs the sign-in as GameManager's LoginHandler and the ranking writer of
    /// Ctrl_PartidaOnline.
    static void Instalar();

    /// The sign-in routine GameManager runs (one per run).
    static engine::Routine LoginAnonimo(GameManager& gm);

    /// Each sign-in message ("User signed in successfully: …" or a warning) for the menu's
    /// debug label.
    static engine::Signal<const std::string&>& Mensaje();
    /// The last message, for a menu built after it was sent.
    static const std::string& UltimoMensaje();

    /// Delay before retry number `intento` (from 1): 1, 2, 4 … up to 30 seconds.
    static double EsperaReintento(int intento);
};
