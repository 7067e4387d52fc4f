#pragma once
// Loads a player's photo from the cloud file store into a picture. Until a loader is installed
// (the image loader of the platform layer) nothing is loaded and the default picture stays.

#include <functional>
#include <string>

namespace engine {
class Image;
}

struct FotoUsuario {
    /// The file store object of a player's photo: "usuarios_fotos/" + id + ".jpg".
    static std::string RutaFoto(const std::string& idUsuario);
    /// Starts loading; the picture is left as it is when there is no photo or no loader.
    static void Cargar(const std::string& idUsuario, engine::Image& destino);
    /// The loader: gets the object path and the target picture. Empty: no loading.
    static std::function<void(const std::string& ruta, engine::Image& destino)>& Cargador();
};
