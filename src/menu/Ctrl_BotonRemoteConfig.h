#pragma once
// The menu's button that advertises another game: picture and address from the remote
// configuration ("url_img_android", "url_android"); invisible and inert until the cloud services
// have started, and while the configuration names no game to open (an empty frame would only
// puzzle the player). Only http and https addresses are opened.

#include "engine/Component.h"
#include "engine/Routine.h"

namespace engine {
class CanvasGroup;
class Image;
} // namespace engine

class Ctrl_BotonRemoteConfig : public engine::Component {
public:
    engine::Image* imgJuego = nullptr;
    engine::CanvasGroup* grupo = nullptr;
    bool cargado = false;

    void ClickGame();
    void Start() override;

    /// Shown while "url_android" is an address the button can open.
    void ActualizarVisible();

private:
    engine::Routine CR_Load();
};
