#pragma once
// The table's content values, read once from assets/content/table.json.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TableContent {
    std::vector<float> lVelocidadesDisponibles{0.5f, 1.0f, 1.5f, 2.0f};
    bool autoPlay = false;
    std::array<int32_t, 6> aPremiosCartones{1, 1, 1, 1, 2, 4};
    std::array<int32_t, 6> aPremiosExperiencia{20, 20, 25, 25, 50, 100};

    /// Reads the content from JSON text. A field that is missing or malformed keeps its
    /// built-in value; each fault is appended to `errores` as one line.
    static TableContent Parse(std::string_view json, std::vector<std::string>& errores);

    /// The content of the asset file, read at first use (faults are logged, defaults kept).
    static const TableContent& Obt();
    /// Reads the file again (tests, or after the asset root changed).
    static void Recargar();
};
