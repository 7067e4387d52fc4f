#include "ui/FotoUsuario.h"

std::string FotoUsuario::RutaFoto(const std::string& idUsuario) { return "usuarios_fotos/" + idUsuario + ".jpg"; }

std::function<void(const std::string&, engine::Image&)>& FotoUsuario::Cargador() {
    static std::function<void(const std::string&, engine::Image&)> cargador;
    return cargador;
}

void FotoUsuario::Cargar(const std::string& idUsuario, engine::Image& destino) {
    // An empty id names no photo; a bad id must not form another object's path.
    if (idUsuario.empty() || idUsuario.find('/') != std::string::npos || idUsuario.find("..") != std::string::npos)
        return;
    if (auto& cargador = Cargador())
        cargador(RutaFoto(idUsuario), destino);
}
