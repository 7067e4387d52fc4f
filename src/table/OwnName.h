#pragma once
// The local player's own name as this device shows it: the stored name, or the translated word
// for "You" while none is set (the documents and claim records keep the stored placeholder).

#include <string>

/// True for a stored name that is no name: empty, blank, or one of the placeholders.
bool IsPlaceholderName(const std::string& stored);

/// `stored` when it is a real name, otherwise the interface's word for "You" ("tu_nombre").
std::string OwnDisplayName(const std::string& stored);

/// Another player's name: `stored` when it is a real name, otherwise the interface's word for
/// an unnamed player ("jugador_sin_nombre"), never the raw placeholder.
std::string OtherDisplayName(const std::string& stored);

/// The local player's stored name, ready to show.
std::string OwnDisplayName();
