#pragma once
// The friends list: the player ids met in the player's rooms, kept in the preference "idAmigos"
// joined with "#" (the stored text of a player with friends starts with "#": the list read
// from an empty text is one empty entry, and that entry is kept).

#include <string>
#include <vector>

struct Amigos {
    /// The list read from "idAmigos": the text split at every "#", empty pieces kept.
    static std::vector<std::string> ObtIdsAmigos();
    /// Adds a friend unless already present; an id that is not a valid player id is refused
    /// (logged). Returns whether it was stored.
    static bool AddIdAmigo(const std::string& sIdAmigo);
    /// The friends list, optionally preceded by the player's own id, in groups of at most 10.
    static std::vector<std::vector<std::string>> ObtIdsAmigosGrupos10(bool addUsuarioLocal);
    /// A player id: 1 to 128 bytes, no "#", no control characters, no "/".
    static bool EsIdValido(const std::string& id);
};
