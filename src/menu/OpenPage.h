#pragma once
// Opening one of the game's pages (store, rating, social, more games) with the system: when the
// system cannot open it, a short notice says so instead of nothing happening.

#include <string>

/// Opens `url`; a refusal or a failure of the system's opener shows the notice "aviso_no_abre".
void OpenGamePage(const std::string& url);
