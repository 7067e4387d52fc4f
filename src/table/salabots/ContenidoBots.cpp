/*
 * Builds the list of bot characters from a JSON content file. Cargar reads the file and hands its
 * text to Leer, which checks it entry by entry and reports problems through a list instead of
 * logging them. Cargar logs these, falls back to PorDefecto when nothing usable is left, and only
 * then adds the bot mark to each name. The helpers at the top hold the rules for pictures and
 * names.
 */
#include "table/salabots/ContenidoBots.h"

#include "engine/Assets.h"
#include "engine/Log.h"
#include "shell/GameManager.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

using nlohmann::json;

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "Bambú"
// takes 6 bytes but counts as 5, so accented letters do not use up the name limit twice.
size_t PuntosDeCodigo(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// A picture must be one of the generated ones under pictures/: a content file cannot make the
// game read from anywhere else.
bool RutaImagenValida(const std::string& ruta) {
    // The prefix is 9 characters long, so a path of 9 or fewer has no file name after it.
    if (ruta.rfind("pictures/", 0) != 0 || ruta.size() <= 9 || ruta.size() > 128)
        return false;
    // Two dots in a row are refused anywhere, even inside a file name.
    if (ruta.find("..") != std::string::npos || ruta.find('\\') != std::string::npos)
        return false;
    // The ending is compared exactly, so ".PNG" in capitals is refused.
    return ruta.size() > 4 && ruta.compare(ruta.size() - 4, 4, ".png") == 0;
}

bool NombreValido(const std::string& nombre) {
    if (nombre.empty() || PuntosDeCodigo(nombre) > ContenidoBots::kMaxNombre)
        return false;
    // The bytes are read as unsigned on purpose: with a signed char, the bytes of accented letters
    // would be negative and fail the test for control characters.
    for (unsigned char c : nombre)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Falls back to "BOT" when there is no GameManager or no usable translation, so a name never ends
// in an empty mark.
std::string MarcaBot() {
    if (GameManager::Instance) {
        std::string marca = GameManager::Instance->ObtTraduccion("bot_marca");
        // A text table without the row answers with its "Key Not Found" text.
        if (!marca.empty() && marca.find("Key Not Found") == std::string::npos)
            return marca;
    }
    return "BOT";
}

} // namespace

std::vector<DatosBot> ContenidoBots::PorDefecto() {
    return {
        {"Misu", "pictures/bot_1.png", 1},   {"Bruno", "pictures/bot_2.png", 1}, {"Tuerca", "pictures/bot_3.png", 1},
        {"Ranita", "pictures/bot_4.png", 1}, {"Pingo", "pictures/bot_5.png", 1}, {"Bambú", "pictures/bot_6.png", 1},
        {"Pío", "pictures/bot_7.png", 1},    {"Ojito", "pictures/bot_8.png", 1},
    };
}

std::string ContenidoBots::NombreConMarca(const std::string& nombre, const std::string& marca) {
    // The two escaped bytes are the UTF-8 middle dot. The space after them also ends the escape; a
    // hex letter such as the B of "BOT" placed directly there would be read as part of it.
    return nombre + " \xC2\xB7 " + marca; // "Misu · BOT"
}

std::vector<DatosBot> ContenidoBots::Leer(std::string_view texto, std::vector<std::string>& errores) {
    std::vector<DatosBot> out;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches along with a root that is not an object.
    const json doc = json::parse(texto, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        errores.push_back("bots content is not a JSON object");
        return out;
    }
    auto lista = doc.find("lDatosBotsDisponibles");
    if (lista == doc.end() || !lista->is_array()) {
        errores.push_back("bots content lacks the list \"lDatosBotsDisponibles\"");
        return out;
    }
    // A bad entry is reported and skipped while the rest are still read. The number in the
    // messages is the position in the file counted from 0, not the position in the result.
    for (size_t i = 0; i < lista->size(); ++i) {
        const json& e = (*lista)[i];
        const std::string donde = "character " + std::to_string(i);
        if (!e.is_object()) {
            errores.push_back(donde + " is not an object");
            continue;
        }
        DatosBot d;
        auto nombre = e.find("sNombre");
        if (nombre == e.end() || !nombre->is_string() || !NombreValido(nombre->get<std::string>())) {
            errores.push_back(donde + ": \"sNombre\" must be a name of 1 to " + std::to_string(kMaxNombre) +
                              " printable characters");
            continue;
        }
        d.sNombre = nombre->get<std::string>();
        auto sprite = e.find("sprite");
        if (sprite == e.end() || !sprite->is_string() || !RutaImagenValida(sprite->get<std::string>())) {
            errores.push_back(donde + " (" + d.sNombre + "): \"sprite\" must be a picture under pictures/");
            continue;
        }
        d.sprite = sprite->get<std::string>();
        // The level is optional; without it the record keeps its own default. A value such as 5.0
        // or "5" is refused, and the range is checked in 64 bits before narrowing to int.
        if (auto nivel = e.find("nivel"); nivel != e.end()) {
            if (!nivel->is_number_integer() || nivel->get<int64_t>() < 1 || nivel->get<int64_t>() > 1000) {
                errores.push_back(donde + " (" + d.sNombre + "): \"nivel\" must be a whole number from 1 to 1000");
                continue;
            }
            d.nivel = static_cast<int>(nivel->get<int64_t>());
        }
        bool repetido = false;
        // Only entries already accepted are compared, so the first usable one keeps the name. An
        // entry dropped for a bad level does not block a later one with the same name.
        for (const DatosBot& otro : out)
            repetido = repetido || otro.sNombre == d.sNombre;
        if (repetido) {
            errores.push_back(donde + ": the name \"" + d.sNombre + "\" is used twice");
            continue;
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<std::shared_ptr<DatosBot>> ContenidoBots::Cargar() {
    std::vector<DatosBot> datos;
    const auto ruta = engine::Assets::Path("content/bots.json");
    std::ifstream in(ruta, std::ios::binary);
    if (!in) {
        engine::Log().warn("Bot characters: {} cannot be read; using the built-in characters", ruta.string());
    } else {
        std::ostringstream texto;
        texto << in.rdbuf();
        std::vector<std::string> errores;
        datos = Leer(texto.str(), errores);
        for (const std::string& e : errores)
            engine::Log().warn("Bot characters ({}): {}", ruta.string(), e);
        // A valid file with an empty list gives no error from Leer, so this warning is then the
        // only trace of the fallback.
        if (datos.empty())
            engine::Log().warn("Bot characters: no usable character in {}; using the built-in characters",
                               ruta.string());
    }
    if (datos.empty())
        datos = PorDefecto();
    const std::string marca = MarcaBot();
    std::vector<std::shared_ptr<DatosBot>> out;
    out.reserve(datos.size());
    // The mark is added after validation, so the length limit applies to the bare name. It is
    // fetched once per load, and the names keep the wording of that moment.
    for (DatosBot& d : datos) {
        d.sNombre = NombreConMarca(d.sNombre, marca);
        out.push_back(std::make_shared<DatosBot>(std::move(d)));
    }
    return out;
}
