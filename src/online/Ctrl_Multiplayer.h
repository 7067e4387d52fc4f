#pragma once
// The multiplayer panel of the main menu: create a room, type a code (on-screen keyboard or the
// physical one) to join one, or join one of the friends' open rooms. It also finishes a link's
// code and a replay request handed over by the menu.

#include "cloud/protocol/Value.h"
#include "engine/Component.h"
#include "engine/Routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Label;
class Node;
class TextInput;
} // namespace engine

class Ctrl_AmigoJugando;

class Ctrl_Multiplayer : public engine::Component {
public:
    static Ctrl_Multiplayer* Instance;

    /// Text key of the wrong-code message.
    static constexpr const char* sError_codigo_incorrecto = "codigo_incorrecto";
    /// Seconds the wrong-code message stays.
    static constexpr double kTiempoError = 2.0;
    /// Players a room holds: bingo-cloud refuses one more; the panel says so before the lobby.
    static constexpr std::size_t kMaxJugadores = 20;

    engine::TextInput* txtInputIdSala = nullptr;
    /// A code received through a link, joined when the panel opens; cleared once used.
    std::string sIdLink;
    /// The replay code handed over by the menu; the replay check runs when the panel opens.
    std::string sIdReplay;
    /// Parent of the friends' room entries, and the builder of one entry under it.
    engine::Node* vlAmigos = nullptr;
    std::function<Ctrl_AmigoJugando&(engine::Node& padre)> pfAmigoJugando;
    std::vector<Ctrl_AmigoJugando*> lPartidas;
    engine::Node* goNoFriends = nullptr;
    engine::Node* goNoId = nullptr;
    engine::Label* txtError = nullptr;
    /// The create and join buttons, dimmed while an attempt is on its way.
    engine::Node* goCrear = nullptr;
    engine::Node* goUnirse = nullptr;
    /// Called by ClickCerrar: the menu goes back to its main panel.
    std::function<void()> volverMenu;

    void ClickCrear();
    void ClickUnirseBoton();
    /// Checks the code in the field and joins (mode: "code", "link", "friend_list", "replay").
    void ClickUnirse(const std::string& sModo);
    void JoinGame(const cloud::Map& dPartida);
    /// 1: to the lobby; 0 or 2: the wrong-code message; -1 (the check could not read): nothing.
    void SalaEstado(int32_t iCodigo);
    void BuscarPartidasAmigos();
    void SetPartidasOnline(const std::vector<cloud::Map>& lDicPartidas);
    void AddPartidasOnline(const std::vector<cloud::Map>& lDicPartidas);
    /// The replay check: joins the replay room, or makes it under that code.
    void CrearOUnirseSala(const std::string& sIdReplayCodigo);
    void ClickCerrar();
    engine::Routine EsperarDesactivar(engine::Node* goDes, double tEspera);
    /// Shows a message in the panel's message line for the same time as the wrong code.
    void MostrarMensaje(const std::string& texto);

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Ocupado(bool ocupado);
    /// The join check found room `codigo`: to the lobby unless it is already full.
    void ComprobarHueco(const std::string& codigo);

    std::shared_ptr<int> m_vivo = std::make_shared<int>(0);
    engine::RoutineHandle m_ocultarError;
    uint64_t m_frameAbierto = 0;
    bool m_ocupado = false;
};
