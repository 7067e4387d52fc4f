#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The prize kinds. A game offers line..bingo in this order; custom_bingo is a free shape.
enum class ePremio : int32_t {
    line = 0,
    column = 1,
    diagonal = 2,
    corners = 3,
    outline = 4,
    bingo = 5,
    custom_bingo = 6,
};

/// The value's name ("line", "column", …); a value outside the enumeration is written as
/// its number, so a bad value still makes a distinct, recognisable key.
std::string ObtNombrePremio(ePremio premio);

/// The interface text key of a prize: "p_" + name.
std::string ObtClaveTextoPremio(ePremio premio);

/// The online room's field of a prize: "premio_" + name.
std::string ObtCampoPremio(ePremio premio);

/// The prize of a name, or nothing for a name that is not one.
std::optional<ePremio> ObtPremioDeNombre(std::string_view sNombre);

/// The prize of a room field "premio_" + name, or nothing.
std::optional<ePremio> ObtPremioDeCampo(std::string_view sCampo);
