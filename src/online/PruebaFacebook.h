#pragma once
// The social-login test screen ("PruebaFacebook"), reached from the menu's diagnostic line. The
// desktop has no social-login kit: every action writes its line and says so; nothing is sent
// anywhere, and nothing reaches the friends or the player's identity.

#include "engine/Component.h"

#include <string>

namespace engine {
class Image;
class Label;
class Scene;
} // namespace engine

class Ctrl_PruebasFB : public engine::Component {
public:
    /// What every action adds after its own line.
    static constexpr const char* kNoDisponible = "Social login is not available on this platform";

    engine::Label* txtLog = nullptr;
    engine::Image* imgFoto = nullptr;

    void ClickLogin();
    void ClickShare();
    void ClickLogOut();
    void ClickFoto();
    void ClickFriends();
    /// Departure: the back key returns to the menu (the screen has no other way back).
    void ClickVolver();

    void Start() override;
    void Update() override;

private:
    /// Puts `linea` in front of the log (the line, a new line, then the earlier text).
    void Escribir(const std::string& linea);
};

void ConstruirEscenaPruebaFacebook(engine::Scene& scene);
