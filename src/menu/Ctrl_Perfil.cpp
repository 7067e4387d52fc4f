/*
 * Lets the player edit a stored name and a profile photo, and publishes both. A picked file passes
 * from ClickFoto or another caller through SeleccionarArchivo to the cropper, whose callback
 * replaces texture with the cut square. ClickGuardar stores the name, then either returns to the
 * menu at once or starts SubirImagen and leaves the panel open. The upload's callback raises
 * cerrar, and the next Update does the closing. The flags imagenCambiada and subiendo carry the
 * state between these steps: a photo still to be sent, and an upload under way.
 */
#include "menu/Ctrl_Perfil.h"

#include "engine/Animator.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/TextInput.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "menu/Ctrl_Menu.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "platform/FileChooser.h"
#include "progress/Ctrl_Exp.h"
#include "services/CloudServicesManager.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "ui/ConstruirUI.h"
#include "ui/FotoUsuario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

Ctrl_Perfil* Ctrl_Perfil::Instance = nullptr;

// ---- cropper ---------------------------------------------------------------------------

void Ctrl_Recortador::Abrir(cloud::ImagePtr picture) {
    // The picture must not be null, since it is dereferenced at once. Each opening starts from a
    // fresh centred selection, so nothing of the previous crop carries over.
    imagen = std::move(picture);
    recorte = FotoPerfil::RecorteCentrado(*imagen);
    GetNode().SetActive(true);
    Mostrar();
}

void Ctrl_Recortador::Mostrar() {
    if (!imgVista || !imagen)
        return;
    // The view shows exactly the selected square, so what is seen is what is kept.
    auto cut = FotoPerfil::Recortar(*imagen, recorte);
    // When no texture can be made, the view keeps what it showed before.
    if (auto tex = engine::MakeTexture(cut->width, cut->height, cut->rgba)) {
        imgVista->textureRef = std::move(tex);
        imgVista->color = engine::Color::White();
    }
}

// Turns view units into picture pixels before moving the selection. With a selection 840 pixels
// wide in the 420-unit view, one unit is 2 pixels, so dragging 10 units to the right lowers cx by
// 20.
void Ctrl_Recortador::OnDrag(engine::Vec2, engine::Vec2 delta) {
    if (!imagen)
        return;
    // Dragging moves the picture under the circle: the selection moves the other way.
    const float porPunto = recorte.lado / kLadoVista;
    recorte.cx -= delta.x * porPunto;
    recorte.cy -= delta.y * porPunto;
    // Ajustar has to run before Mostrar, because Recortar works on the selection as it stands.
    recorte = FotoPerfil::Ajustar(*imagen, recorte);
    Mostrar();
}

bool Ctrl_Recortador::OnWheel(float amount) {
    if (!imagen)
        return false;
    // Only the sign of amount counts. A positive step shrinks the selection, which enlarges the
    // picture: 500 pixels become 450. The opposite step divides by 0.9 and brings 450 back to 500,
    // unless Ajustar changed the result in between.
    recorte.lado *= amount > 0 ? 0.9f : 1.0f / 0.9f;
    recorte = FotoPerfil::Ajustar(*imagen, recorte);
    Mostrar();
    return true;
}

void Ctrl_Recortador::ClickAceptar() {
    UI::Click();
    // The cropper is hidden before the callback runs, so the callback may open it again without
    // having it closed afterwards.
    GetNode().SetActive(false);
    if (alTerminar && imagen)
        alTerminar(FotoPerfil::Recortar(*imagen, recorte));
}

void Ctrl_Recortador::ClickCancelar() {
    UI::Click();
    GetNode().SetActive(false);
    // Null tells the receiver that nothing was cut; imagen and recorte stay until the next Abrir.
    if (alTerminar)
        alTerminar(nullptr);
}

// ---- profile -----------------------------------------------------------------------------

std::filesystem::path Ctrl_Perfil::CarpetaImagenes() {
    // A variable that is set but empty counts as unset. With neither variable usable the path is
    // empty, and ImagenesCarpeta then returns an empty list.
    if (const char* xdg = std::getenv("XDG_PICTURES_DIR"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / "Pictures";
    return {};
}

std::vector<std::filesystem::path> Ctrl_Perfil::ImagenesCarpeta(const std::filesystem::path& carpeta) {
    std::vector<std::filesystem::path> archivos;
    // The error code overloads keep a missing or unreadable folder from throwing. An error on
    // opening or advancing ends the loop, and the files found so far are still returned.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(carpeta, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        // Lower-casing lets a name such as FOTO.JPG match. The unsigned char parameter matters
        // because tolower is undefined for negative values, which a plain char can hold.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif")
            archivos.push_back(it->path());
    }
    // Directory iteration has no defined order, so the list is sorted to be the same on each
    // opening.
    std::sort(archivos.begin(), archivos.end());
    return archivos;
}

void Ctrl_Perfil::Start() {
    Instance = this;
    // Update compares against this frame, so a Back press still reported in the frame the panel
    // starts does not close it straight away.
    m_frameInicio = engine::Time::frameCount();
    // 1. A generated name is stored at once, so it stays from now on.
    std::string nombre = GetPref(PrefsKeys::nombre);
    if (nombre.empty())
        nombre = NombrePerfil::Generar();
    if (inputNombre)
        inputNombre->SetText(nombre);
    // 2.
    MostrarNivel();
    // 3.
    if (imgFoto)
        FotoUsuario::Cargar(Ctrl_PartidaOnline::ObtIdUsuario(), *imgFoto);
    // 4.
    SetPref(PrefsKeys::nombre, nombre, ePrefSave::Now);
}

// ClickGuardar hides the save button, so it has to be brought back when the panel is shown again.
// During an upload it stays hidden.
void Ctrl_Perfil::OnEnable() {
    if (goGuardado && !subiendo)
        goGuardado->SetActive(true);
}

void Ctrl_Perfil::OnDestroy() {
    if (Instance == this)
        Instance = nullptr;
}

// The level is a fraction whose whole part is the level and whose rest is the progress. For 3.25,
// with 200 points needed for level 4, the label shows 3, the bar is filled to 0.25 and the text
// reads "50 / 200".
void Ctrl_Perfil::MostrarNivel() {
    const float x = Ctrl_Exp::Obt().ObtNivelAct();
    const int L = static_cast<int>(std::floor(x));
    const int32_t siguiente = Ctrl_Exp::ExpParaNivel(L + 1);
    if (imgExp)
        imgExp->fillAmount = x - static_cast<float>(L);
    if (txtNivel)
        txtNivel->text = std::to_string(L);
    if (txtExp)
        txtExp->text =
            std::to_string(static_cast<int>(std::floor((x - static_cast<float>(L)) * static_cast<float>(siguiente)))) +
            " / " + std::to_string(siguiente);
}

void Ctrl_Perfil::Update() {
    // Set by a finished upload. It is cleared first so that the menu trigger fires once, and the
    // menu data is refreshed to pick up the new name and photo.
    if (cerrar) {
        cerrar = false;
        if (Ctrl_Menu::Instance) {
            if (Ctrl_Menu::Instance->animator)
                Ctrl_Menu::Instance->animator->SetTrigger("menu");
            Ctrl_Menu::Instance->ActualizardatosUsuario();
        }
    }
    // The animator state check limits Back to the time this panel is the one shown. Back saves
    // just as the button does, and ClickGuardar ignores it while an upload runs.
    if (engine::Input::BackPressed() && engine::Time::frameCount() != m_frameInicio && Ctrl_Menu::Instance &&
        Ctrl_Menu::Instance->animator && Ctrl_Menu::Instance->animator->IsInState(Ctrl_Menu::kEstadoPerfil))
        ClickGuardar();
}

// An empty code clears the line; without a GameManager the untranslated code is shown.
void Ctrl_Perfil::Estado(const std::string& code) {
    if (!txtEstado)
        return;
    txtEstado->text =
        code.empty() ? std::string() : (GameManager::Instance ? GameManager::Instance->ObtTraduccion(code) : code);
}

void Ctrl_Perfil::ClickFoto() {
    if (goSelector && goSelector->IsActiveSelf()) {
        engine::Log().info("Ctrl_Perfil: the picture chooser is already open");
        return;
    }
    UI::Click();
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    // The desktop's chooser when the session has a portal; its answer comes on the main thread.
    const std::string titulo = GameManager::Instance ? GameManager::Instance->ObtTraduccion("perfil_foto") : "Photo";
    // The answer may come after the panel is gone, so the callback checks the node reference
    // before it touches any member. An answer without a path changes nothing.
    const auto inicio =
        platform::OpenPictureWithPortal(titulo, [ref = GetNode().Ref(), this](std::optional<std::string> ruta) {
            if (!ref.GetLive() || !ruta)
                return;
            SeleccionarArchivo(*ruta);
        });
    // Busy must not fall through to the in-game chooser, or two choosers would be open together.
    if (inicio == platform::ChooserStart::Busy) {
        engine::Log().info("Ctrl_Perfil: the desktop's file chooser is already open");
        return;
    }
    if (inicio == platform::ChooserStart::Opened)
        return;
    // Otherwise the in-game chooser of the Pictures folder.
    const auto archivos = ImagenesCarpeta(CarpetaImagenes());
    // The list is filled before the chooser is shown. It may be empty when the folder has no
    // pictures or cannot be read.
    if (llenarSelector)
        llenarSelector(archivos);
    if (goSelector)
        goSelector->SetActive(true);
}

void Ctrl_Perfil::ClickEditarNombre() {
    UI::Click();
    if (inputNombre)
        inputNombre->Focus();
}

void Ctrl_Perfil::MostrarImagen(engine::Image* destino, const cloud::Image& px) {
    if (!destino)
        return;
    if (auto tex = engine::MakeTexture(px.width, px.height, px.rgba)) {
        destino->textureRef = std::move(tex);
        destino->color = engine::Color::White();
    }
}

bool Ctrl_Perfil::SeleccionarArchivo(const std::filesystem::path& archivo) {
    if (goSelector)
        goSelector->SetActive(false);
    // On failure the function returns before texture and imagenCambiada are touched, so an earlier
    // picked photo survives an unreadable file.
    auto cargada = FotoPerfil::CargarArchivo(archivo);
    if (!cargada.Ok()) {
        engine::Log().warn("Ctrl_Perfil: {}", cargada.Err().message);
        Estado("perfil_foto_ilegible");
        return false;
    }
    texture = cargada.Value();
    sPathArchivo = archivo.string();
    if (riFoto) {
        MostrarImagen(riFoto, *texture);
        riFoto->GetNode().SetActive(true);
    }
    // The stored photo gives way to riFoto, which previews the picked one.
    if (imgFoto)
        imgFoto->GetNode().SetActive(false);
    // Marked before the cropper opens, so cancelling the crop still leaves a photo for the next
    // save to upload.
    imagenCambiada = true;
    Estado("");
    EditarImagen();
    return true;
}

void Ctrl_Perfil::EditarImagen() {
    if (!recortador || !texture)
        return;
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    // The callback has to be in place before Abrir, as the cropper reports its result only through
    // it.
    recortador->alTerminar = [this](const cloud::ImagePtr& cut) {
        // Cancelled: the picked photo stays, still marked as changed.
        if (!cut) {
            if (croppedImageHolder)
                croppedImageHolder->GetNode().SetActive(false);
            return;
        }
        // From here on texture is the cut square, and this is what SubirImagen sends.
        texture = cut;
        if (croppedImageHolder) {
            MostrarImagen(croppedImageHolder, *cut);
            croppedImageHolder->GetNode().SetActive(true);
        }
        if (riFoto)
            MostrarImagen(riFoto, *cut);
    };
    recortador->Abrir(texture);
}

void Ctrl_Perfil::ClickGuardar() {
    // Covers the save button, the close button and Back alike, so a second upload cannot start
    // beside a running one.
    if (subiendo)
        return;
    UI::Click();
    if (goGuardado)
        goGuardado->SetActive(false);
    // A name that breaks the rules keeps the stored one.
    std::string nombre = NombrePerfil::Normalizar(inputNombre ? inputNombre->text : std::string());
    // An empty result means the typed name was rejected. Saving goes on with the stored name, so a
    // changed photo is still uploaded.
    if (nombre.empty()) {
        nombre = GetPref(PrefsKeys::nombre);
        if (inputNombre)
            inputNombre->SetText(nombre);
        Estado("perfil_nombre_invalido");
    }
    SetPref(PrefsKeys::nombre, nombre, ePrefSave::Now);
    if (imagenCambiada && texture) {
        SubirImagen(nombre);
    } else {
        engine::Trace::Emit("profile_saved", {{"name", nombre}, {"uploaded", false}});
        if (Ctrl_Menu::Instance && Ctrl_Menu::Instance->animator)
            Ctrl_Menu::Instance->animator->SetTrigger("menu");
    }
    // Runs on both paths and does not wait for the upload's result.
    Ctrl_PartidaOnline::SubirRanking(nombre, Ctrl_Exp::Obt().ObtExperiencia());
}

// Needs a non-null texture, which ClickGuardar has checked. The panel closes only after a
// successful upload; each failure shows the save button again and leaves imagenCambiada set.
void Ctrl_Perfil::SubirImagen(const std::string& nombre) {
    cloud::Client* client = Brevant::CloudClient();
    const std::string id = Ctrl_PartidaOnline::ObtIdUsuario();
    if (!client || id.empty()) {
        Estado("perfil_foto_no_subida");
        if (goGuardado)
            goGuardado->SetActive(true);
        engine::Trace::Emit("profile_saved", {{"name", nombre}, {"uploaded", false}});
        return;
    }
    // A square picture is cropped already; one the cropper never returned is cut at its centre.
    cloud::ImagePtr subir = texture;
    if (subir->width != FotoPerfil::kLadoRecorte || subir->height != FotoPerfil::kLadoRecorte)
        subir = FotoPerfil::Recortar(*subir, FotoPerfil::RecorteCentrado(*subir));
    const std::string ruta = FotoUsuario::RutaFoto(id);
    // Set before the request is issued, so that the callback's reset comes after it however early
    // it runs.
    subiendo = true;
    Estado("perfil_subiendo");
    client->Upload(ruta, FotoPerfil::CodificarJpeg(*subir), "image/jpeg",
                   [this, client, ruta, nombre, ref = GetNode().Ref()](cloud::Result<cloud::ObjectInfo> r) {
                       if (!ref.GetLive())
                           return;
                       subiendo = false;
                       Brevant::AdsManager::Instance().SetAppPausedInternally();
                       if (!r.Ok()) {
                           // Still changed: the next save tries again.
                           engine::Log().warn("Ctrl_Perfil: upload failed: {}: {}", r.Err().code, r.Err().message);
                           Estado("perfil_foto_no_subida");
                           if (goGuardado)
                               goGuardado->SetActive(true);
                           engine::Trace::Emit("profile_saved", {{"name", nombre}, {"uploaded", false}});
                           return;
                       }
                       imagenCambiada = false;
                       engine::Log().info("Finished uploading... {}", r.Value().md5Hex);
                       // The path is built from the player id alone, so a new photo reuses the old
                       // address. Without the drop, an image already loaded from that address
                       // could still be shown.
                       client->Images().Drop(client->DownloadUrl(ruta));
                       Estado("");
                       engine::Trace::Emit("profile_saved", {{"name", nombre}, {"uploaded", true}});
                       // The closing itself is left to Update.
                       cerrar = true;
                   });
}
