#pragma once
// A bot character: a content record shared by reference (the bots room updates its level).

#include <string>

struct DatosBot {
    std::string sNombre;
    /// Asset path of the bot's picture, e.g. "pictures/bot_1.png".
    std::string sprite;
    int nivel = 1;
};
