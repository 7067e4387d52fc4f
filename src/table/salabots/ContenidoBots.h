#pragma once
// The bot characters (content: assets/content/bots.json). Every character's shown name carries
// the bot mark, so a bot is recognisable as one on every screen that shows its name.

#include "shell/DatosBot.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ContenidoBots {
    /// The characters of the content file, each a fresh record (the bots room overwrites their
    /// levels). A missing or damaged file gives the built-in characters, with a log line.
    static std::vector<std::shared_ptr<DatosBot>> Cargar();

    /// Reads the characters from the text of a content file. Entries that cannot be used are
    /// left out and described in `errores`; the result is empty when none can be used.
    static std::vector<DatosBot> Leer(std::string_view texto, std::vector<std::string>& errores);

    /// The built-in characters (the same as the shipped content file).
    static std::vector<DatosBot> PorDefecto();

    /// The name shown for a character: its name and the bot mark ("Misu · BOT").
    static std::string NombreConMarca(const std::string& nombre, const std::string& marca);

    /// Longest character name, in code points.
    static constexpr size_t kMaxNombre = 16;
};
