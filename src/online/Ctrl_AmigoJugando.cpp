/*
 * Fills one entry for a friend's open room from its cloud fields and hands those same fields back
 * on a tap. Iniciar has to run before ClickJoin, because the tap passes on the copy stored there.
 */
#include "online/Ctrl_AmigoJugando.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "ui/FotoUsuario.h"

#include <cmath>
#include <limits>

namespace {

std::string Texto(const cloud::Map& m, const char* campo) {
    auto it = m.find(campo);
    return it != m.end() && it->second.IsString() ? it->second.AsString() : std::string();
}

// The level as a whole number; a value that is not one that fits shows nothing.
std::string Nivel(const cloud::Map& m) {
    auto it = m.find("nivel_creador");
    if (it == m.end())
        return {};
    if (it->second.IsInt()) {
        const int64_t n = it->second.AsInt();
        return n >= 0 && n <= std::numeric_limits<int32_t>::max() ? std::to_string(n) : std::string();
    }
    if (it->second.IsDouble()) {
        const double d = it->second.AsDouble();
        // Fractions are cut down, so 12.7 shows 12. NaN, infinity, negatives and values above the
        // limit give an empty text, since casting a double that does not fit is undefined.
        return std::isfinite(d) && d >= 0 && d <= std::numeric_limits<int32_t>::max()
                   ? std::to_string(static_cast<int32_t>(std::floor(d)))
                   : std::string();
    }
    return {};
}

} // namespace

void Ctrl_AmigoJugando::Iniciar(const cloud::Map& partida) {
    dPartida = partida;
    if (txtNombre)
        txtNombre->text = Texto(partida, "nombre_creador");
    if (txtNivel)
        txtNivel->text = Nivel(partida);
    const std::string creador = Texto(partida, "id_creador");
    // Without a creator id no photo is requested and the image stays as it was.
    if (imgFoto && !creador.empty())
        FotoUsuario::Cargar(creador, *imgFoto);
}

void Ctrl_AmigoJugando::ClickJoin() {
    if (alUnirse)
        alUnirse(dPartida);
}
