#pragma once
// Pictures of the table drawn on the CPU at run time: the five ball pictures (one per column
// colour), the prize icons (a small card with the prize's cells lit) and the settings' icons.

#include "engine/Texture.h"
#include "engine/Types.h"
#include "rules/ePremio.h"

#include <cstdint>
#include <string>

struct TexturasMesa {
    /// The name of the ball picture of column 0–4 ("bola:0" … "bola:4"); the table's
    /// `lSpritesBolas` holds these.
    static std::string NombreBola(int32_t columna);
    /// The generated picture for a name made by NombreBola; nullptr for any other name.
    static engine::TextureRef PorNombre(const std::string& nombre);
    /// The shaded ball of a column (cached).
    static engine::TextureRef Bola(int32_t columna);
    /// The icon of a prize (cached); the full card lights every cell.
    static engine::TextureRef IconoPremio(ePremio premio);
    /// The table's background: night blue at the top to purple at the bottom.
    static engine::TextureRef Fondo();
    /// A plain card, for card counts.
    static engine::TextureRef IconoCarton();
    /// The settings' icons, white on clear (tinted by the image): a speaker with its waves for the
    /// sound, a speech bubble for the caller's voices (cached).
    static engine::TextureRef IconoSonido();
    static engine::TextureRef IconoVoces();
    /// The colour of a column's balls: blue, red, silver, green, yellow.
    static engine::Color ColorColumna(int32_t columna);
};
