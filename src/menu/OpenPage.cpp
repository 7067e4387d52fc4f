#include "menu/OpenPage.h"

#include "platform/OpenUrl.h"
#include "progress/wallet/ShortNotice.h"

void OpenGamePage(const std::string& url) {
    // The notice lives in the persistent scene, so a late answer never reaches a dead screen.
    platform::OpenUrl(url, [](bool opened) {
        if (!opened)
            ShortNotice::Post("aviso_no_abre");
    });
}
