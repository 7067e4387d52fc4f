#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One row of a free prize shape: five flags, column 0 first; true = the cell belongs.
struct linea {
    std::vector<bool> lCasilla;
};

/// A free-form prize shape for custom_bingo, made in the content.
struct BingoForma {
    int32_t idForma = 0;
    std::string sNombre;
    std::vector<linea> lLineas; // row 0 first

    /// True when the shape can be tested: five lines of at least five flags (extra lines or
    /// flags are ignored) with at least one cell in the shape.
    bool EsValida() const;
};

/// The outcome of reading a shape from its content file: the shape, or why it was refused.
struct ResultadoForma {
    std::optional<BingoForma> forma;
    std::string sError;
};

/// Reads a shape from JSON {"idForma": int, "sNombre": text, "lLineas": [{"lCasilla": [5 bools]} × 5]}.
/// Anything else, or a shape with no cell, is refused with a message naming the first fault.
ResultadoForma CargarBingoForma(std::string_view sJson);
