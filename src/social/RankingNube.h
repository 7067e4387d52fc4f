#pragma once
// The ranking documents in the cloud: "ranking" / player id with "nombre", "exp", "idUsuario".

#include "cloud/protocol/Messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// One ranking entry as read from a document.
struct EntradaRanking {
    std::string nombre;
    int32_t exp = 0;
    std::string idUsuario;
};

struct RankingNube {
    /// Writes the player's ranking document. Nothing is written before the sign-in (no id).
    static void SubirRanking(const std::string& sNombre, int32_t iExp);

    /// Reads the ranking of the player and the friends: one query per group of 10 ids (the
    /// player's own id first), in turn. `primero` gets the first group's entries, `siguiente`
    /// every further group's, `fin` runs once when the loop ends (all done or a query failed).
    /// An empty group is skipped. The callbacks run on the main thread; `vivo` going away
    /// (the panel was destroyed) stops the loop.
    static void ObtenerRanking(std::function<void(std::vector<EntradaRanking>)> primero,
                               std::function<void(std::vector<EntradaRanking>)> siguiente, std::function<void()> fin,
                               std::weak_ptr<void> vivo);

    /// The entries of query results; a document without a whole-number "exp" (or a text that
    /// is not one) or without "idUsuario" is skipped.
    static std::vector<EntradaRanking> LeerEntradas(const std::vector<cloud::Document>& docs);
};
