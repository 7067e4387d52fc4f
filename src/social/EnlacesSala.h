#pragma once
// Room codes typed or received through links, the invitation text, and the links that wait for
// the main menu: a link that arrives at launch or during a game is kept until the menu is live,
// which then joins it through the same path as a typed code.

#include "engine/Signal.h"

#include <optional>
#include <string>
#include <string_view>

class GameManager;

struct EnlacesSala {
    /// The game's own link: "bingo://" HOST "?game=" CODE.
    static constexpr std::string_view kEsquema = "bingo://";
    static constexpr std::string_view kParametro = "?game=";

    /// The text after "?game=" of a "bingo://HOST?game=…" link (HOST without "/", "?" or
    /// blanks), unchanged; none for any other address. The code is checked where it is used.
    static std::optional<std::string> CodigoDeEnlace(std::string_view url);

    /// The invitation address of a room: `direccion` (the cloud's page, e.g.
    /// "http://HOST:PORT/invite"), "?game=", the code.
    static std::string EnlaceInvitacion(const std::string& direccion, const std::string& codigo);
    /// The invitation page's address for a cloud address: ws → http, wss → https, then "/invite".
    static std::string DireccionInvitacion(const std::string& cloudUrl);

    /// Installs the deep-link handler of GameManager (once, before the first scene).
    static void Instalar();
    /// The handler: logs, keeps the code of a game link for the menu, and tells the menu.
    static void onDeepLinkActivated(GameManager& gm, const std::string& url);
    /// What the handler does with a link (GameManager has already stored it).
    static void Recibir(const std::string& url);

    /// The kept code of the last game link (unchecked), cleared by TomarPendiente.
    static const std::optional<std::string>& Pendiente();
    static std::optional<std::string> TomarPendiente();
    /// Raised when a game link has been kept.
    static engine::Signal<>& LlegoEnlace();
};
