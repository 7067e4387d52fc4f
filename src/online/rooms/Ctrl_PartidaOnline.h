#pragma once
// The online room access object. It lives for the whole run; the online issues give it the
// room, the lobby and the claim transaction. Until then only what the table and the results
// call exists, and it reaches no cloud.

#include "engine/Component.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// A member of an online room as read from its member document.
struct Usuario {
    std::string idUsuario;
    std::string nombre;
    int32_t nivel = 1;
};

class Ctrl_PartidaOnline : public engine::Component {
public:
    /// The live object, or nullptr. The static calls below work without one.
    static Ctrl_PartidaOnline* Instance;

    /// The current room code; empty when in no room.
    std::string sIdPartidaAct;

    /// Writes the player's ranking document (name and total experience). Without a cloud client
    /// it only logs ">>SubirRanking" and writes nothing.
    static void SubirRanking(const std::string& sNombre, int32_t iExp);
    /// Leaves the current room: nothing to do when in no room.
    static void SalirPartida();
    /// Publishes the creator's drawn list (newest first); nothing without a room.
    static void ActualizarNumerosSalidos(const std::vector<int32_t>& lBolasSalidas);

    /// The signed-in player's id; empty until the sign-in has succeeded.
    static std::string ObtIdUsuario();
    static void EstablecerIdUsuario(std::string idUsuario);

    /// The writer SubirRanking hands the document to (installed by the sign-in layer); with
    /// none set nothing is written.
    static std::function<void(const std::string& sNombre, int32_t iExp)>& RankingWriter();

    /// Calls of SubirRanking in this run (diagnostics and tests).
    static int32_t ObtNumSubidasRanking();

    void Awake() override;
    void OnDestroy() override;
};
