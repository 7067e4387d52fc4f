#pragma once
// The online lobby ("Sala"): the room code, one row per member in entry order, the card count,
// ready and start, the share popup and the host-left notice. Everything shown comes from the
// room and member listeners; every action is a cloud write that comes back through them.

#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Signal.h"
#include "online/rooms/Ctrl_PartidaOnline.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class CanvasGroup;
class Label;
class Node;
class ScrollList;
} // namespace engine

class Ctrl_CartonesPU;
class Ctrl_FilaSala;

class Ctrl_Sala : public engine::Component {
public:
    static Ctrl_Sala* Instance;

    /// The creator refreshes the room this often while in the lobby.
    static constexpr double kSegundosLatido = 100.0;
    /// A room not refreshed for this long is taken as left by its creator.
    static constexpr double kSegundosSinRefrescoHostLeft = 250.0;
    static constexpr double kSegundosAvisoHostLeft = 2.0;
    /// Above this many rows the list fits its content.
    static constexpr size_t kFilasSinAjuste = 6;

    Sala sala;
    std::vector<Ctrl_FilaSala*> lCtrlUsuarios;
    bool listeningPLayers = false;

    // ---- Views (set by the builder; any may be null) ----
    engine::Label* txtIdSala = nullptr;
    engine::Label* txtNumCartones = nullptr;
    engine::CanvasGroup* goBotIniciar = nullptr;
    engine::CanvasGroup* goBotReady = nullptr;
    engine::Node* goBotCompartir = nullptr;
    engine::ScrollList* vlUsuarios = nullptr;
    /// Builds one row under the list (the row template).
    std::function<Ctrl_FilaSala&(engine::Node& padre)> pfUsuarioSala;
    engine::Node* hoHostLeft = nullptr;
    /// The notice that the room refused this player (it is full).
    engine::Node* hoSalaLlena = nullptr;
    engine::Node* compartirPU = nullptr;
    Ctrl_CartonesPU* cartonesPU = nullptr;
    /// Where the quick chat goes (the chat panel attaches itself here).
    engine::Node* goHuecoChat = nullptr;

    /// A member's chats from the given position on, for the lobby's chat panel.
    engine::Signal<const Usuario&, int32_t> chatsNuevos;

    /// The share action of the share popup: gets the room code. With none set the code is only
    /// logged.
    static std::function<void(const std::string& codigo)>& CompartirHandler();

    void ClickIniciar();
    void ClickReady();
    void ClickSalirSala();
    void ClickCompartir();
    void MostrarCompartir(bool mostrar);
    void ActualizarCartones();
    /// The card-count popup's choice: on the own row, or kept until it arrives.
    void IniciarCartonesLocal(int32_t n);

    /// One snapshot of the room document (nothing: the room is gone).
    void ActualizarSala(const std::optional<cloud::Map>& dSala);
    /// One snapshot of the member collection.
    void ActualizarUsuarios(const SnapshotUsuarios& s);

    Ctrl_FilaSala* BuscarFila(const std::string& idUsuario) const;
    /// The card count waiting for the own row (0: none).
    int32_t CartonesPendientes() const { return m_cartonesPendientes; }
    bool HostLeft() const { return m_hostLeft; }

    void Start() override;
    void OnDestroy() override;

private:
    void AddFila(const Usuario& u);
    void QuitarFila(const Usuario& u);
    void ActualizarBotonIniciar();
    void MostrarHostLeft(const char* motivo);
    /// Shows the notice, traces `evento`, and leaves 2 seconds later.
    void TerminarConAviso(engine::Node* aviso, const char* evento, const char* motivo);
    void Salir();
    engine::Routine Latido();
    engine::Routine VigilarRefresco();
    engine::Routine EsperarSalir();

    Escucha m_listener;
    Escucha m_usuariosListener;
    int32_t m_cartonesPendientes = 0;
    double m_ultimoRefresco = 0.0;
    bool m_hostLeft = false;
    bool m_saliendo = false;
};
