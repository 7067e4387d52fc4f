/*
 * Sets up the game's services, feeds them the run's settings and takes them down again.
 * ConfigureServices must come first: it stores the settings and the reachability probe in
 * file-level variables, which BuildServices reads later, when the instancer calls it.
 * BuildServices puts the components on one node and joins them with signals, so a push message
 * becomes a notice on screen and a lost connection reaches the disconnection sender. Photo loading
 * takes its own path, through a handler that the user pictures call. ShutdownServices undoes the
 * hooks and drops the client pointer.
 */
#include "app/Servicios.h"

#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "engine/SceneManager.h"
#include "engine/Texture.h"
#include "engine/Trace.h"
#include "online/Ctrl_Sala.h"
#include "online/Invitacion.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "platform/AppFocus.h"
#include "platform/DesktopNotification.h"
#include "services/AttributionManager.h"
#include "services/CloudReachability.h"
#include "services/CloudServicesManager.h"
#include "services/NetworkDisconnectionEventSender.h"
#include "services/NetworkInitializationChecker.h"
#include "services/NetworkManager.h"
#include "services/SystemControlBRV.h"
#include "services/UniqueNamedObjectInstancer.h"
#include "services/ads/AdsManager.h"
#include "services/ads/AdsNetworkAdapters.h"
#include "services/ads/CollapsibleBannerManager.h"
#include "social/EnlacesSala.h"
#include "social/InicioSesion.h"
#include "ui/FotoUsuario.h"

#include <memory>

namespace app {

namespace {
// A copy, because BuildServices runs after ConfigureServices has returned and the caller's struct
// may be gone by then. The client inside is a plain pointer that the caller still owns.
ServicesConfig g_config;
// Counts as focused until the first focus change arrives, so a message before that shows no
// desktop notification.
bool g_focused = true;
engine::Connection g_focus;

/// A push message shown over the current screen for a few seconds.
class AvisoPush : public engine::Component {
public:
    void Start() override { StartRoutine(Cerrar()); }

private:
    // Destroying the node takes the panel, its text and this component with it, so nothing may
    // follow that call.
    engine::Routine Cerrar() {
        co_await engine::WaitForSecondsRealtime(4.0);
        GetNode().Destroy();
    }
};

// The notice hangs on the scene active when the message arrives, not on the services' node.
// Without an engine it returns early, which skips the desktop notification too.
void MostrarAviso(const std::string& texto) {
    engine::Engine* eng = engine::Engine::TryGet();
    if (!eng)
        return;
    engine::Node& aviso = eng->Scenes().ActiveScene().Root().AddChild("AvisoPush");
    aviso.position = {0, -430};
    aviso.size = {640, 120};
    auto& fondo = aviso.AddComponent<engine::Image>();
    fondo.shape = engine::Image::Shape::RoundedRect;
    fondo.cornerRadius = 28;
    fondo.color = engine::Color::Hex(0x2A1F5C).WithAlpha(0.95f);
    fondo.raycastTarget = false;
    engine::Node& t = aviso.AddChild("Texto");
    t.size = {600, 100};
    auto& label = t.AddComponent<engine::Label>();
    label.text = texto;
    label.fontSize = 30;
    label.wrap = true;
    label.color = engine::Color::White();
    aviso.AddComponent<AvisoPush>();
    // Out of sight, the desktop tells the player.
    if (!g_focused)
        platform::ShowDesktopNotification("Bingo75", texto);
}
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
    // The pointer is taken once, while the node is built, so the probe must exist by then and
    // outlast the reads. With null, each check answers NotReachable.
    network.reachabilitySource = [reach] { return reach ? reach->Read() : NetworkReachability::NotReachable; };

    auto& cloudManager = node.AddComponent<CloudServicesManager>();
    cloudManager._retryInitializationOnFail = true;
    cloudManager._initializationRetryDelay = 5.0f;

    cloudManager.OnMessageReceived.Connect([](const cloud::PushMessage& m) { MostrarAviso(m.text); }).Detach();

    auto& attribution = node.AddComponent<AttributionManager>();
    attribution._retryInitializationOnFail = true;
    attribution.installSource = InstallSource(g_config.launchUrl);
    if (attribution.installSource != "organic")
        attribution.installLink = g_config.launchUrl;
    attribution.appVersion = g_config.appVersion;

    // Before the ad manager, which would otherwise add its own tracker.
    node.AddComponent<SystemControlBRV>();

    auto& ads = node.AddComponent<AdsManager>();
    ads._retryInitializationOnFail = true;
    ads._initializationRetryDelay = 5.0f;
    ads.m_adNetworksChoosen = AdNetworksChoosen::PRIMARY_FALLBACK;
    ads.m_adsToUse.fill(true);
    ads.m_testAds = g_config.testAds;
    ads.m_avoidNoAdsPhaseForTest = g_config.adsFromStart;
    // With "ES" configured, countryCode answers "ES"; an empty setting leaves the manager's own
    // countryCode untouched.
    if (!g_config.country.empty())
        ads.countryCode = [country = g_config.country] { return std::optional<std::string>(country); };
    node.AddComponent<PrimaryAdsNetwork>().m_serverUrl = g_config.adsUrl;
    node.AddComponent<FallbackAdsNetwork>().m_serverUrl = g_config.fallbackAdsUrl;
    node.AddComponent<SecondaryAdsNetwork>();
    node.AddComponent<OfflineAdsNetwork>();
    node.AddComponent<CollapsibleBannerManager>();

    // Needs the three systems already built, since it is given their addresses. The ad networks
    // and the banner manager are not on its list.
    auto& checker =
        node.AddComponent<NetworkInitializationChecker>(std::vector<NetworkSystem*>{&cloudManager, &attribution, &ads});
    checker.OnSystemsInitialized.Connect([] { engine::Log().info("Services ready"); }).Detach();
    checker.OnSystemsFailed.Connect([] { engine::Log().warn("Services unavailable; playing on without them"); })
        .Detach();

    auto& disconnection = node.AddComponent<NetworkDisconnectionEventSender>();
    network.OnNetworkDisconnected.Connect([&disconnection] { disconnection.OnConnectionLost(); }).Detach();
}

void LoadPhoto(const std::string& ruta, engine::Image& destino) {
    cloud::Client* client = Brevant::CloudClient();
    if (!client)
        return;
    const std::string url = client->DownloadUrl(ruta);
    if (url.empty())
        return;
    // The load may finish after the screen has gone. The node reference travels with the raw
    // pointer and is checked before the pointer is used.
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
        // The colour changes only once a texture exists, so a picture that cannot become one
        // leaves the default as it was.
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
    EnlacesSala::Instalar();
    // The lobby's share: on the desktop the invitation goes to the clipboard.
    Ctrl_Sala::CompartirHandler() = [direccion = EnlacesSala::DireccionInvitacion(config.cloudUrl)](
                                        const std::string& codigo) { Invitacion::Compartir(direccion, codigo); };
    // The connection is kept, unlike the detached ones above, so that ShutdownServices can end it.
    g_focus = platform::AppFocus::Changed().Connect([](bool focused) { g_focused = focused; });
    FotoUsuario::Cargador() = LoadPhoto;
}

void AddServicesInstancer(engine::Node& root) {
    engine::Node& node = root.AddChild("ServicesInstancer");
    auto& instancer = node.AddComponent<Brevant::UniqueNamedObjectInstancer>();
    // Only registers the builder under its name; no service is made until the instancer uses the
    // template.
    instancer.templates.push_back({"BrevantServices", BuildServices});
}

// Call it while the client still exists: the room object is disconnected before the shared client
// pointer is cleared, and the probe, which was given the same client, goes last.
void ShutdownServices() {
    g_focus.Disconnect();
    Ctrl_Sala::CompartirHandler() = nullptr;
    Ctrl_PartidaOnline::DesconectarCliente();
    FotoUsuario::Cargador() = nullptr;
    Brevant::SetCloudClient(nullptr);
    g_reachability.reset();
}

} // namespace app
