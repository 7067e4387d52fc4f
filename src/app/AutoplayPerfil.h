#pragma once
// Drives the profile or the ranking panel by itself for headless runs: once signed in it closes
// the menu's start-up popups, taps its way into the panel and then either sets the name (and
// the photo, the file standing in for the chooser, the cropper's centred square taken), saves
// and waits for the upload, or waits for the ranking rows; then it quits.

#include "engine/Component.h"

#include <string>
#include <string_view>

namespace engine {
class Node;
}

struct AutoplayPerfilConfig {
    enum class Panel { Perfil, Ranking };
    Panel panel = Panel::Perfil;
    std::string nombre;
    std::string foto;     ///< empty: no new photo
    double limite = 3600; ///< seconds of (virtual) real time before giving up
};

class AutoplayPerfil : public engine::Component {
public:
    explicit AutoplayPerfil(AutoplayPerfilConfig config) : m_config(std::move(config)) {}
    static AutoplayPerfil& Crear(engine::Node& parent, AutoplayPerfilConfig config);

    void Update() override;

private:
    enum class eFase { Esperando, Panel, Guardando, Fin };
    bool Tocar(std::string_view nombre);
    void Terminar(const char* motivo);

    AutoplayPerfilConfig m_config;
    eFase m_fase = eFase::Esperando;
    double m_espera = 0;
    bool m_guardado = false;
};
