/*
 * Keeps the menu's advert button in step with the remote configuration. Start hides the button and
 * launches a routine that waits for the cloud services, requests the picture once, then rechecks
 * the game's address every second to show or hide the button. ClickGame ignores presses until that
 * wait is over and reads the address afresh.
 */
#include "menu/Ctrl_BotonRemoteConfig.h"

#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Texture.h"
#include "menu/OpenPage.h"
#include "platform/OpenUrl.h"
#include "services/CloudServicesManager.h"
#include "services/ads/AdsManager.h"
#include "ui/ConstruirUI.h"

void Ctrl_BotonRemoteConfig::Start() {
    if (grupo) {
        grupo->alpha = 0.0f;
        grupo->blocksRaycasts = false;
    }
    StartRoutine(CR_Load());
}

engine::Routine Ctrl_BotonRemoteConfig::CR_Load() {
    using Brevant::CloudServicesManager;
    while (!CloudServicesManager::Instance)
        co_await engine::WaitForSecondsRealtime(0.5);
    co_await CloudServicesManager::Instance->WaitToInitialize(0.5);
    cargado = true;
    const std::string url = CloudServicesManager::Instance->GetValue("url_img_android").text;
    cloud::Client* client = Brevant::CloudClient();
    if (client && platform::IsOpenableUrl(url) && imgJuego) {
        client->Images().Load(
            url, [img = imgJuego, ref = imgJuego->GetNode().Ref(), url](cloud::Result<cloud::ImagePtr> r) {
                if (!r.Ok()) {
                    engine::Log().warn("Ctrl_BotonRemoteConfig: no picture at {}: {}", url, r.Err().message);
                    return;
                }
                // The picture can arrive after the button's node is gone. img is a raw pointer, so
                // the node reference is checked before the image is touched.
                if (!ref.GetLive())
                    return;
                if (auto tex = engine::MakeTexture(r.Value()->width, r.Value()->height, r.Value()->rgba)) {
                    img->textureRef = std::move(tex);
                    img->color = engine::Color::White();
                }
            });
    }
    // A game to open may arrive with a later fetch.
    while (true) {
        // Runs whether or not a picture was requested or has arrived, so the button can show
        // without one.
        ActualizarVisible();
        co_await engine::WaitForSecondsRealtime(1.0);
    }
}

void Ctrl_BotonRemoteConfig::ActualizarVisible() {
    if (!grupo || !Brevant::CloudServicesManager::Instance)
        return;
    const bool hayJuego =
        platform::IsOpenableUrl(Brevant::CloudServicesManager::Instance->GetValue("url_android").text);
    // Alpha and raycast blocking change together, so the button does not block presses while it is
    // invisible.
    grupo->alpha = hayJuego ? 1.0f : 0.0f;
    grupo->blocksRaycasts = hayJuego;
}

void Ctrl_BotonRemoteConfig::ClickGame() {
    if (!cargado || !Brevant::CloudServicesManager::Instance)
        return;
    UI::Click();
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    // Read at each press, so a new address applies once fetched.
    const std::string url = Brevant::CloudServicesManager::Instance->GetValue("url_android").text;
    engine::Log().info(">>ClickGame {}", url);
    OpenGamePage(url);
}
