#pragma once
// The profile panel: level and experience, the name, and a photo picked from a file, cropped
// in a circle to 256 × 256 and uploaded as JPEG. Saving stores the name, writes the ranking
// document and uploads a changed photo; a failed upload keeps the photo marked as changed.

#include "cloud/client/ImageLoader.h"
#include "engine/Component.h"
#include "engine/Input.h"
#include "social/FotoPerfil.h"

#include <filesystem>
#include <string>

namespace engine {
class Image;
class Label;
class Node;
class TextInput;
} // namespace engine

/// The in-game circular cropper: drag to move the picture, wheel to zoom; the selection is the
/// circle in the middle of the frame.
class Ctrl_Recortador : public engine::Component, public engine::PointerHandler {
public:
    static constexpr float kLadoVista = 420.0f;

    engine::Image* imgVista = nullptr;
    cloud::ImagePtr imagen;
    FotoPerfil::Recorte recorte;
    std::function<void(cloud::ImagePtr)> alTerminar; ///< null: cancelled

    void Abrir(cloud::ImagePtr picture);
    void ClickAceptar();
    void ClickCancelar();
    /// The view shows the selected square (zoom and pan of the picture).
    void Mostrar();

    bool WantsDrag() const override { return true; }
    void OnDrag(engine::Vec2 world, engine::Vec2 delta) override;
    bool OnWheel(float amount) override;
};

class Ctrl_Perfil : public engine::Component {
public:
    static Ctrl_Perfil* Instance;

    engine::TextInput* inputNombre = nullptr;
    engine::Image* imgFoto = nullptr;
    engine::Image* riFoto = nullptr;
    engine::Image* croppedImageHolder = nullptr;
    cloud::ImagePtr texture;
    std::string sPathArchivo;
    bool imagenCambiada = false;
    engine::Node* goGuardado = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Label* txtExp = nullptr;
    engine::Image* imgExp = nullptr;
    engine::Label* txtEstado = nullptr;
    bool cerrar = false;
    Ctrl_Recortador* recortador = nullptr;
    /// The in-game picture chooser (the user's Pictures folder).
    engine::Node* goSelector = nullptr;
    std::function<void(const std::vector<std::filesystem::path>&)> llenarSelector;
    /// The upload is running.
    bool subiendo = false;

    void ClickFoto();
    void ClickEditarNombre();
    void ClickGuardar();
    void CLickCerrar() { ClickGuardar(); }
    /// A picture file was chosen (chooser, dropped file or the command line).
    bool SeleccionarArchivo(const std::filesystem::path& archivo);
    void EditarImagen();

    /// Picture files (png, jpg, jpeg, bmp, gif) of the user's Pictures folder, by name.
    static std::vector<std::filesystem::path> ImagenesCarpeta(const std::filesystem::path& carpeta);
    static std::filesystem::path CarpetaImagenes();

    void Start() override;
    void OnEnable() override;
    void Update() override;
    void OnDestroy() override;

private:
    void MostrarNivel();
    void SubirImagen(const std::string& nombre);
    void MostrarImagen(engine::Image* destino, const cloud::Image& px);
    void Estado(const std::string& code);
    uint64_t m_frameInicio = 0;
};
