#pragma once
// One entry of the friends' open rooms in the multiplayer panel: the creator's photo, name and
// level, and a tap that joins the room.

#include "cloud/protocol/Value.h"
#include "engine/Component.h"

#include <functional>

namespace engine {
class Image;
class Label;
} // namespace engine

class Ctrl_AmigoJugando : public engine::Component {
public:
    cloud::Map dPartida;
    engine::Label* txtNombre = nullptr;
    engine::Label* txtNivel = nullptr;
    engine::Image* imgFoto = nullptr;
    /// What a tap does with the room's fields (the panel's JoinGame).
    std::function<void(const cloud::Map&)> alUnirse;

    /// Fills the entry from a room document's fields ("nombre_creador", "nivel_creador",
    /// "id_creador"); a field that is missing or of another type shows empty.
    void Iniciar(const cloud::Map& partida);
    void ClickJoin();
};
