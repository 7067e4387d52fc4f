#pragma once
// The prize banner: announces a won prize with the prize, the winner's name and picture, and
// closes by itself after 3 s of game time.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Texture.h"
#include "rules/ePremio.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Animator;
class Image;
class Label;
class Node;
} // namespace engine

class TableHost;
class Ctrl_BotGame;

class Ctrl_PremioGanado : public engine::Component {
public:
    engine::Label* txtPremio = nullptr;
    engine::Label* txtNombreUsuario = nullptr;
    engine::Image* imgUsuario = nullptr;
    engine::Image* imgPremio = nullptr;
    /// One picture per prize, indexed by ePremio value.
    std::vector<engine::TextureRef> lSpritesPremios;
    engine::Node* goPrimero = nullptr; // the first-prize badge
    engine::Node* goBingo = nullptr;   // the full-card decoration
    std::string sFotoPerfil = "pictures/avatar_default.png";
    /// The panel shown and hidden (this component sits on an always-active node so its timers
    /// keep running while the panel is hidden).
    engine::Node* goPanel = nullptr;
    engine::Animator* animator = nullptr; // trigger "exit"
    TableHost* ctrlBingo = nullptr;

    /// Shows a prize won by a player; `premio_cantado` holds "usuarioId" and "usuarioNombre".
    void MostrarPremio(const std::map<std::string, std::string>& premio_cantado, ePremio premio);
    void MostrarPremioBot(const Ctrl_BotGame& bot, ePremio premio);
    void MostrarPremioBot(const std::shared_ptr<Ctrl_BotGame>& bot, ePremio premio);
    /// Starts the exit; the banner hides 0.4 s later.
    void AnimCerrar();
    void Ocultar();
    bool Visible() const;
    /// The prize last shown.
    ePremio PremioMostrado() const { return m_premio; }

private:
    void Mostrar(const std::string& nombre, ePremio premio);
    engine::Routine EsperarCerrar();
    engine::Routine EsperarOcultar();
    engine::RoutineHandle m_cerrar, m_ocultar;
    ePremio m_premio = ePremio::line;
};
