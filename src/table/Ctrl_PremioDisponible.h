#pragma once
// One prize indicator: the prize's icon while it is available, the winner's picture once taken.

#include "engine/Component.h"
#include "rules/ePremio.h"

#include <memory>
#include <string>

namespace engine {
class Image;
class Node;
} // namespace engine

class Ctrl_BotGame;

class Ctrl_PremioDisponible : public engine::Component {
public:
    ePremio premio = ePremio::line;
    engine::Node* goPremioCogido = nullptr; // the taken overlay
    engine::Image* imgGanador = nullptr;
    std::string sGanador; // the winner's user id
    /// The picture the overlay shows when the winner has no photo.
    std::string sFotoPorDefecto = "pictures/avatar_default.png";

    /// Available: overlay hidden. Taken: overlay shown on top, and the winner's photo loaded.
    void MarcarDisponible(bool disponible);
    void SetGanador(const std::string& idUsuario);
    void SetGanadorBot(const Ctrl_BotGame& bot);
    void SetGanadorBot(const std::shared_ptr<Ctrl_BotGame>& bot);
    bool Disponible() const { return m_disponible; }

private:
    bool m_disponible = true;
};
