#pragma once
// Kinds of game and the player's role in an online room.

enum class eTipo_partida { solo = 0, multi = 1, tutorial = 2 };
enum class eTipo_usuario { creador = 0, usuario = 1 };
