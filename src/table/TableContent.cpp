/*
 * Loads the table's tunable values from JSON and falls back field by field to the struct's
 * defaults. Obt fills a process-wide cache at first use through Recargar, which reads the file and
 * gives its text to Parse. Parse never logs: it collects faults as text, and Recargar writes them
 * out with the path.
 */
#include "table/TableContent.h"

#include "engine/Assets.h"
#include "engine/Log.h"
#include "rules/ePremio.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace {

using nlohmann::json;

// All or nothing: the six prizes are read into a copy that replaces `destino` only when each one
// is valid. If five amounts are good and the sixth is missing, the five are dropped too, so a
// table never mixes file and built-in amounts.
void LeerPremios(const json& doc, const char* campo, std::array<int32_t, 6>& destino,
                 std::vector<std::string>& errores) {
    if (!doc.contains(campo))
        return;
    const json& tabla = doc[campo];
    if (!tabla.is_object()) {
        errores.push_back(std::string(campo) + " must be an object of prize name to amount");
        return;
    }
    std::array<int32_t, 6> leido = destino;
    for (int32_t i = 0; i < 6; ++i) {
        const std::string nombre = ObtNombrePremio(static_cast<ePremio>(i));
        auto it = tabla.find(nombre);
        if (it == tabla.end()) {
            errores.push_back(std::string(campo) + " lacks \"" + nombre + "\"");
            return;
        }
        // The type test comes first because get would throw on a string. 3.0 is refused as it
        // parses as a float, and the upper bound keeps the narrowing to int32_t below from
        // changing the amount.
        if (!it->is_number_integer() || it->get<int64_t>() < 0 ||
            it->get<int64_t>() > std::numeric_limits<int32_t>::max()) {
            errores.push_back(std::string(campo) + "." + nombre + " must be a whole number of 0 or more");
            return;
        }
        leido[static_cast<size_t>(i)] = static_cast<int32_t>(it->get<int64_t>());
    }
    destino = leido;
}

} // namespace

TableContent TableContent::Parse(std::string_view text, std::vector<std::string>& errores) {
    TableContent c;
    // The false turns exceptions off, so broken JSON comes back as a discarded value.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        errores.push_back("table content is not a JSON object");
        return c;
    }
    if (doc.contains("lVelocidadesDisponibles")) {
        const json& v = doc["lVelocidadesDisponibles"];
        std::vector<float> lista;
        bool ok = v.is_array() && !v.empty();
        if (ok)
            for (const json& e : v) {
                // One bad entry rejects the whole list: [0.5, 0, 2] keeps the built-in speeds.
                if (!e.is_number() || !std::isfinite(e.get<double>()) || e.get<double>() <= 0.0 ||
                    e.get<double>() > 100.0) {
                    ok = false;
                    break;
                }
                lista.push_back(e.get<float>());
            }
        if (ok)
            c.lVelocidadesDisponibles = std::move(lista);
        else
            errores.push_back("lVelocidadesDisponibles must be a non-empty list of speeds above 0");
    }
    if (doc.contains("autoPlay")) {
        if (doc["autoPlay"].is_boolean())
            c.autoPlay = doc["autoPlay"].get<bool>();
        else
            errores.push_back("autoPlay must be true or false");
    }
    LeerPremios(doc, "aPremiosCartones", c.aPremiosCartones, errores);
    LeerPremios(doc, "aPremiosExperiencia", c.aPremiosExperiencia, errores);
    return c;
}

namespace {
// A local static is built on the first call, so it doesn't depend on the initialisation order of
// other files.
std::optional<TableContent>& Cache() {
    static std::optional<TableContent> cache;
    return cache;
}
} // namespace

const TableContent& TableContent::Obt() {
    // Both paths of Recargar fill the cache, so the dereference below has a value.
    if (!Cache())
        Recargar();
    return *Cache();
}

void TableContent::Recargar() {
    const auto path = engine::Assets::Path("content/table.json");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        engine::Log().warn("Table content {} not found; using the built-in values", path.string());
        Cache() = TableContent{};
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> errores;
    // Assigning to a filled cache changes the object in place: references from Obt stay valid and
    // see the new values, but iterators into its speed list don't survive.
    Cache() = Parse(ss.str(), errores);
    for (const std::string& e : errores)
        engine::Log().warn("Table content {}: {}; keeping the built-in value", path.string(), e);
}
