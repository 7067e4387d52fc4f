/*
 * Maps prize values to text and back through one name table, indexed by the enumeration's number;
 * text keys and room fields are that name behind a prefix.
 */
#include "rules/ePremio.h"

#include <array>

namespace {

// Entry i names the prize of value i, so order and length must follow ePremio.
constexpr std::array<std::string_view, 7> kNombres = {
    "line", "column", "diagonal", "corners", "outline", "bingo", "custom_bingo",
};

constexpr std::string_view kPrefijoTexto = "p_";
constexpr std::string_view kPrefijoCampo = "premio_";

} // namespace

std::string ObtNombrePremio(ePremio premio) {
    const auto valor = static_cast<int32_t>(premio);
    if (valor >= 0 && valor < static_cast<int32_t>(kNombres.size()))
        return std::string(kNombres[static_cast<size_t>(valor)]);
    return std::to_string(valor);
}

std::string ObtClaveTextoPremio(ePremio premio) { return std::string(kPrefijoTexto) + ObtNombrePremio(premio); }

std::string ObtCampoPremio(ePremio premio) { return std::string(kPrefijoCampo) + ObtNombrePremio(premio); }

std::optional<ePremio> ObtPremioDeNombre(std::string_view sNombre) {
    for (size_t i = 0; i < kNombres.size(); ++i)
        if (kNombres[i] == sNombre)
            return static_cast<ePremio>(i);
    return std::nullopt;
}

std::optional<ePremio> ObtPremioDeCampo(std::string_view sCampo) {
    if (!sCampo.starts_with(kPrefijoCampo))
        return std::nullopt;
    // "premio_line" leaves "line", which gives value 0; "premio_7" gives nothing, since numbers
    // written for unknown values are not read back.
    return ObtPremioDeNombre(sCampo.substr(kPrefijoCampo.size()));
}
