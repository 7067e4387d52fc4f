/*
 * Turns JSON text into a BingoForma, stopping at the first fault, and tests whether a shape can be
 * used. CargarBingoForma checks the presence and type of a field before reading it, so a
 * conversion never meets the wrong type, and runs EsValida last. Failures leave through Error with
 * an empty optional; success carries the shape and an empty message.
 */
#include "rules/BingoForma.h"

#include "rules/Carton.h"

#include <limits>
#include <nlohmann/json.hpp>

bool BingoForma::EsValida() const {
    constexpr auto kLado = static_cast<size_t>(Carton::kLado);
    if (lLineas.size() < kLado)
        return false;
    // The scan goes on after a cell is found, because a later short row must still refuse the
    // shape. Carton::ComprobarForma indexes all 25 flags relying on this.
    bool algunaCasilla = false;
    for (size_t fila = 0; fila < kLado; ++fila) {
        const auto& lCasilla = lLineas[fila].lCasilla;
        if (lCasilla.size() < kLado)
            return false;
        for (size_t columna = 0; columna < kLado; ++columna)
            algunaCasilla = algunaCasilla || lCasilla[columna];
    }
    return algunaCasilla;
}

namespace {

ResultadoForma Error(std::string sError) { return ResultadoForma{std::nullopt, "bingo shape: " + std::move(sError)}; }

} // namespace

ResultadoForma CargarBingoForma(std::string_view sJson) {
    // With exceptions off, a parse failure yields a discarded value, which has to be tested before
    // any lookup.
    const auto doc = nlohmann::json::parse(sJson.begin(), sJson.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return Error("not valid JSON");
    if (!doc.is_object())
        return Error("expected an object");

    BingoForma forma;
    const auto id = doc.find("idForma");
    if (id == doc.end() || !id->is_number_integer())
        return Error("\"idForma\" must be an integer");
    // The parser stores non-negative integers as unsigned, so they are compared as unsigned:
    // 18446744073709551615 read as int64_t would become -1 and pass the range test.
    const bool enRango = id->is_number_unsigned()
                             ? id->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                             : id->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                   id->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!enRango)
        return Error("\"idForma\" is out of range");
    forma.idForma = static_cast<int32_t>(id->get<int64_t>());

    const auto nombre = doc.find("sNombre");
    if (nombre == doc.end() || !nombre->is_string())
        return Error("\"sNombre\" must be a text");
    forma.sNombre = nombre->get<std::string>();

    const auto lineas = doc.find("lLineas");
    if (lineas == doc.end() || !lineas->is_array())
        return Error("\"lLineas\" must be a list");
    if (lineas->size() != static_cast<size_t>(Carton::kLado))
        return Error("\"lLineas\" must hold 5 lines, not " + std::to_string(lineas->size()));
    for (size_t fila = 0; fila < lineas->size(); ++fila) {
        const auto& entrada = (*lineas)[fila];
        const auto casillas = entrada.is_object() ? entrada.find("lCasilla") : entrada.end();
        if (!entrada.is_object() || casillas == entrada.end() || !casillas->is_array())
            return Error("line " + std::to_string(fila) + " must be an object with a \"lCasilla\" list");
        if (casillas->size() != static_cast<size_t>(Carton::kLado))
            return Error("line " + std::to_string(fila) + " must hold 5 flags, not " +
                         std::to_string(casillas->size()));
        linea l;
        for (const auto& flag : *casillas) {
            if (!flag.is_boolean())
                return Error("line " + std::to_string(fila) + " holds a flag that is not true or false");
            l.lCasilla.push_back(flag.get<bool>());
        }
        forma.lLineas.push_back(std::move(l));
    }
    // The sizes are already checked above, so only 25 false flags can fail here.
    if (!forma.EsValida())
        return Error("the shape has no cell");
    return ResultadoForma{std::move(forma), {}};
}
