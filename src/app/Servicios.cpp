#include "app/Servicios.h"

#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/Texture.h"
#include "services/AttributionManager.h"
#include "services/CloudReachability.h"
#include "services/CloudServicesManager.h"
#include "services/NetworkDisconnectionEventSender.h"
#include "services/NetworkInitializationChecker.h"
#include "services/NetworkManager.h"
#include "services/SystemControlBRV.h"
#include "services/UniqueNamedObjectInstancer.h"
#include "social/InicioSesion.h"
#include "ui/FotoUsuario.h"

#include <memory>

namespace app {

namespace {
ServicesConfig g_config;
std::unique_ptr<Brevant::CloudReachability> g_reachability;

// A room link ("bingo://…?game=CODE") that opened the first run is the install's source.
std::string InstallSource(const std::string& launchUrl) {
    return launchUrl.find("game=") != std::string::npos ? "room_link" : "organic";
}

void BuildServices(engine::Node& node) {
    using namespace Brevant;
    auto& network = node.AddComponent<NetworkManager>();
    network.checkSecondsFrequency = g_config.networkCheckSeconds;
    Brevant::CloudReachability* reach = g_reachability.get();
    network.reachabilitySource = [reach] { return reach ? reach->Read() : NetworkReachability::NotReachable; };

    auto& cloudManager = node.AddComponent<CloudServicesManager>();
    cloudManager._retryInitializationOnFail = true;
    cloudManager._initializationRetryDelay = 5.0f;

    auto& attribution = node.AddComponent<AttributionManager>();
    attribution._retryInitializationOnFail = true;
    attribution.installSource = InstallSource(g_config.launchUrl);
    if (attribution.installSource != "organic")
        attribution.installLink = g_config.launchUrl;
    attribution.appVersion = g_config.appVersion;

    auto& checker = node.AddComponent<NetworkInitializationChecker>(
        std::vector<NetworkSystem*>{&cloudManager, &attribution});
    checker.OnSystemsInitialized.Connect([] { engine::Log().info("Services ready"); }).Detach();
    checker.OnSystemsFailed.Connect([] { engine::Log().warn("Services unavailable; playing on without them"); })
        .Detach();

    auto& disconnection = node.AddComponent<NetworkDisconnectionEventSender>();
    network.OnNetworkDisconnected.Connect([&disconnection] { disconnection.OnConnectionLost(); }).Detach();

    node.AddComponent<SystemControlBRV>();
}

void LoadPhoto(const std::string& ruta, engine::Image& destino) {
    cloud::Client* client = Brevant::CloudClient();
    if (!client)
        return;
    const std::string url = client->DownloadUrl(ruta);
    if (url.empty())
        return;
    engine::NodeRef ref = destino.GetNode().Ref();
    engine::Image* target = &destino;
    client->Images().Load(url, [ref, target](cloud::Result<cloud::ImagePtr> r) {
        // No photo (or no connection): the default picture stays.
        if (!r.Ok())
            return;
        // The picture lives as long as its node.
        if (!ref.GetLive())
            return;
        const cloud::Image& px = *r.Value();
        if (auto tex = engine::MakeTexture(px.width, px.height, px.rgba)) {
            target->textureRef = std::move(tex);
            target->color = engine::Color::White();
        }
    });
}
} // namespace

void ConfigureServices(const ServicesConfig& config) {
    g_config = config;
    Brevant::SetCloudClient(config.client);
    g_reachability = std::make_unique<Brevant::CloudReachability>(config.client, config.cloudUrl);
    InicioSesion::Instalar();
    FotoUsuario::Cargador() = LoadPhoto;
}

void AddServicesInstancer(engine::Node& root) {
    engine::Node& node = root.AddChild("ServicesInstancer");
    auto& instancer = node.AddComponent<Brevant::UniqueNamedObjectInstancer>();
    instancer.templates.push_back({"BrevantServices", BuildServices});
}

void ShutdownServices() {
    FotoUsuario::Cargador() = nullptr;
    Brevant::SetCloudClient(nullptr);
    g_reachability.reset();
}

} // namespace app
