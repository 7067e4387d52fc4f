/*
 * Keeps the friends list as one preference text: reading splits it, and adding checks the new id,
 * appends it to the list just read and writes the whole text back. Nothing is cached here, so each
 * call starts from the stored value. Validation keeps "#" out of added ids, since the split would
 * break such an id in two.
 */
#include "social/Amigos.h"

#include "engine/Log.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/PrefsKeys.h"

#include <algorithm>

namespace {
std::string Unir(const std::vector<std::string>& lista) {
    std::string s;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        if (i > 0)
            s += '#';
        s += lista[i];
    }
    return s;
}
} // namespace

bool Amigos::EsIdValido(const std::string& id) {
    if (id.empty() || id.size() > 128)
        return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Tested as unsigned because a signed char would make bytes from 0x80 up negative and
        // refuse them as control characters.
        return c == '#' || c == '/' || u < 0x20 || u == 0x7F;
    });
}

std::vector<std::string> Amigos::ObtIdsAmigos() {
    const std::string texto = GetPref(PrefsKeys::idAmigos);
    std::vector<std::string> lista;
    std::string::size_type inicio = 0;
    for (;;) {
        const auto p = texto.find('#', inicio);
        lista.push_back(texto.substr(inicio, p == std::string::npos ? std::string::npos : p - inicio));
        if (p == std::string::npos)
            break;
        inicio = p + 1;
    }
    return lista;
}

bool Amigos::AddIdAmigo(const std::string& sIdAmigo) {
    if (!EsIdValido(sIdAmigo)) {
        engine::Log().warn("Amigo refused: not a player id ({} bytes)", sIdAmigo.size());
        return false;
    }
    std::vector<std::string> lista = ObtIdsAmigos();
    if (std::find(lista.begin(), lista.end(), sIdAmigo) != lista.end()) {
        engine::Log().info("Ya ten\u00edas Amigo: {}", sIdAmigo);
        return false;
    }
    engine::Log().info("Add Amigo: {}", sIdAmigo);
    // With nothing stored the list is one empty entry, so adding "ab" stores "#ab", which reads
    // back as "" and "ab".
    lista.push_back(sIdAmigo);
    SetPref(PrefsKeys::idAmigos, Unir(lista), ePrefSave::Now);
    return true;
}

std::vector<std::vector<std::string>> Amigos::ObtIdsAmigosGrupos10(bool addUsuarioLocal) {
    std::vector<std::vector<std::string>> grupos(1);
    auto meter = [&grupos](const std::string& id) {
        grupos.back().push_back(id);
        // A new group opens as soon as one fills, so the last group has fewer than ten and can be
        // empty: ten entries give groups of 10 and 0.
        if (grupos.back().size() == 10)
            grupos.emplace_back();
    };
    if (addUsuarioLocal)
        meter(Ctrl_PartidaOnline::ObtIdUsuario());
    for (const std::string& id : ObtIdsAmigos())
        meter(id);
    return grupos;
}
