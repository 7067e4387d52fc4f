// Sign-in, friends, ranking, profile and the game button against a real bingo-cloud on a
// loopback port.
#include "EsperaReal.h"
#include "cloud/client/LiveServer.h"
#include "shell/ShellFixture.h"

#include "cloud/server/ServerOptions.h"
#include "cloud/server/Store.h"
#include "engine/CanvasGroup.h"
#include "engine/EncryptedPrefs.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "engine/TextInput.h"
#include "menu/Ctrl_BotonRemoteConfig.h"
#include "menu/Ctrl_Perfil.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "platform/OpenUrl.h"
#include "services/CloudReachability.h"
#include "services/CloudServicesManager.h"
#include "services/NetworkManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "social/Amigos.h"
#include "social/FotoPerfil.h"
#include "social/InicioSesion.h"
#include "social/RankingNube.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;

// This fixture adds only the server; the tests open the game themselves with Abrir, so they can
// stop the server or write data first. Abrir returns with the sign-in still under way, and Firmado
// waits for it.
class SocialTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server = std::make_unique<cloud::test::LiveServer>(root / "srv");
        server->Start();
        url = server->Url();
        InicioSesion::Instalar();
    }
    void TearDown() override {
        Cerrar();
        server.reset();
        Ctrl_PartidaOnline::EstablecerIdUsuario("");
        GameManager::LoginHandler() = nullptr;
        Ctrl_PartidaOnline::RankingWriter() = nullptr;
        ShellTest::TearDown();
    }

    engine::Node& Raiz() { return eng->Scenes().ActiveScene().Root(); }

    cloud::Client& NuevoCliente(const fs::path& dir) {
        cloud::ClientOptions o;
        o.url = url;
        o.dataDir = dir;
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        otros.push_back(std::make_unique<cloud::Client>(std::move(o)));
        return *otros.back();
    }

    /// A launch of the game: client, services, and the manager that signs in.
    void Abrir() {
        cloud::ClientOptions o;
        o.url = url;
        // The folder is the same on every launch: the sign-in kept there is what lets Relanzar
        // come back as the same player.
        o.dataDir = dataDir;
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        client = std::make_unique<cloud::Client>(std::move(o));
        Brevant::SetCloudClient(client.get());
        reach = std::make_unique<Brevant::CloudReachability>(client.get(), url);
        engine::Node& s = Raiz().AddChild("Servicios");
        auto& red = s.AddComponent<Brevant::NetworkManager>();
        red.checkSecondsFrequency = 0.25f;
        // The lambda keeps a raw pointer to reach, so the node carrying NetworkManager has to be
        // gone before reach is freed; Cerrar keeps that order.
        red.reachabilitySource = [r = reach.get()] { return r->Read(); };
        manager = &s.AddComponent<Brevant::CloudServicesManager>();
        manager->_retryInitializationOnFail = true;
        manager->_initializationRetryDelay = 0.5f;
        gm = &Raiz().AddChild("GameManager").AddComponent<GameManager>();
    }
    // Runs in TearDown and also inside Relanzar, so it accepts nodes that were never made or are
    // already gone. Destroyed nodes get one frame to go while the client and reach they use still
    // exist; then reach is freed before the client it was built on.
    void Cerrar() {
        if (eng) {
            for (const char* n : {"GameManager", "Servicios", "Perfil", "Boton"})
                if (engine::Node* node = Raiz().FindChild(n))
                    node->Destroy();
            clock->Step(1);
        }
        gm = nullptr;
        manager = nullptr;
        Brevant::SetCloudClient(nullptr);
        reach.reset();
        client.reset();
        otros.clear();
    }
    /// Another run of the game on the same data folder.
    void Relanzar() {
        Cerrar();
        StopEngine();
        ResetStores();
        StartEngine();
        Abrir();
    }

    bool Hasta(const std::function<bool()>& pred, double segundos = 20) {
        return socialtest::HastaReal(*clock, pred, segundos);
    }
    bool Firmado() {
        return Hasta([&] { return gm && gm->userLoggedIn; });
    }

    std::unique_ptr<cloud::test::LiveServer> server;
    std::string url;
    std::unique_ptr<cloud::Client> client;
    std::vector<std::unique_ptr<cloud::Client>> otros;
    std::unique_ptr<Brevant::CloudReachability> reach;
    Brevant::CloudServicesManager* manager = nullptr;
    GameManager* gm = nullptr;
};

TEST_F(SocialTest, SignInOnTwoLaunchesGivesOnePlayerId) {
    Abrir();
    ASSERT_TRUE(Firmado());
    const std::string primero = Ctrl_PartidaOnline::ObtIdUsuario();
    ASSERT_FALSE(primero.empty());
    Relanzar();
    ASSERT_TRUE(Firmado());
    EXPECT_EQ(Ctrl_PartidaOnline::ObtIdUsuario(), primero);
}

TEST_F(SocialTest, SignInWaitsForAServerThatAppearsLater) {
    server->Stop();
    Abrir();
    // The wait is expected to run out: 1.5 seconds leaves room for about three retry delays of 0.5
    // before the server returns.
    EXPECT_FALSE(Hasta([&] { return gm->userLoggedIn; }, 1.5));
    // url was read once in SetUp and the client keeps using it, so this passes only if the
    // restarted server answers at the same address.
    server->Start();
    ASSERT_TRUE(Firmado());
    EXPECT_TRUE(Amigos::EsIdValido(Ctrl_PartidaOnline::ObtIdUsuario()));
}

TEST_F(SocialTest, FriendsAreStoredAsTheGameKeepsThem) {
    Abrir();
    // Ids are stored as one text with # before each, and splitting an empty text still gives one
    // empty id, so a player without friends gets a list of one, not an empty list.
    EXPECT_EQ(Amigos::ObtIdsAmigos(), std::vector<std::string>{""});
    EXPECT_TRUE(Amigos::AddIdAmigo("A"));
    EXPECT_EQ(GetPref(PrefsKeys::idAmigos), "#A");
    EXPECT_TRUE(Amigos::AddIdAmigo("B"));
    EXPECT_FALSE(Amigos::AddIdAmigo("A"));
    EXPECT_EQ(GetPref(PrefsKeys::idAmigos), "#A#B");
    // A # would split one id into two, and ../b would change the path when an id is joined to
    // ranking/. The 129 characters are one over the limit; the 128 accepted further down sit
    // exactly on it.
    for (const std::string& malo :
         {std::string(), std::string("x#y"), std::string("a\x01"), std::string(129, 'z'), std::string("../b")})
        EXPECT_FALSE(Amigos::AddIdAmigo(malo)) << malo;
    EXPECT_EQ(GetPref(PrefsKeys::idAmigos), "#A#B");
    EXPECT_TRUE(Amigos::AddIdAmigo(std::string(128, 'z')));
}

TEST_F(SocialTest, EightFriendsMakeGroupsWithAndWithoutTheOwnId) {
    Abrir();
    // No frame runs between this line and the checks, so the sign-in begun by Abrir does not
    // replace the id.
    Ctrl_PartidaOnline::EstablecerIdUsuario("yo");
    std::string texto;
    for (int i = 0; i < 8; ++i)
        texto += "#f" + std::to_string(i);
    SetPref(PrefsKeys::idAmigos, texto);
    // The text #f0 to #f7 splits into nine entries, the first empty. With yo in front that makes
    // ten, which fills a group, and the full group is followed by an empty one; without yo the
    // nine fit in one group.
    auto con = Amigos::ObtIdsAmigosGrupos10(true);
    ASSERT_EQ(con.size(), 2u);
    EXPECT_EQ(con[0].size(), 10u);
    EXPECT_EQ(con[0][0], "yo");
    EXPECT_EQ(con[0][1], "");
    EXPECT_TRUE(con[1].empty());
    auto sin = Amigos::ObtIdsAmigosGrupos10(false);
    ASSERT_EQ(sin.size(), 1u);
    EXPECT_EQ(sin[0].size(), 9u);
}

TEST_F(SocialTest, RankingListsThePlayerAndTwoFriendsByExperienceAndSkipsABadDocument) {
    // Two friends sign in on their own devices and write their ranking documents.
    std::vector<std::string> ids;
    // Dani's exp is text where the others have a number, which makes it the bad document: with the
    // player's own there are four documents, but three rows are expected.
    const std::vector<std::pair<std::string, cloud::Value>> amigos = {{"Bea", cloud::Value(std::int64_t{900})},
                                                                      {"Ciro", cloud::Value(std::int64_t{40})},
                                                                      {"Dani", cloud::Value(std::string("mucho"))}};
    for (std::size_t i = 0; i < amigos.size(); ++i) {
        cloud::Client& c = NuevoCliente(root / ("amigo" + std::to_string(i)));
        std::optional<std::string> id;
        c.SignInAnonymously([&](cloud::Result<std::string> r) { id = r.Ok() ? r.Value() : ""; });
        ASSERT_TRUE(Hasta([&] { return id.has_value(); }));
        ASSERT_FALSE(id->empty());
        bool escrito = false;
        c.Set("ranking/" + *id,
              {{"nombre", cloud::Value(amigos[i].first)}, {"exp", amigos[i].second}, {"idUsuario", cloud::Value(*id)}},
              cloud::SetMode::Replace, [&](cloud::Status s) { escrito = s.Ok(); });
        ASSERT_TRUE(Hasta([&] { return escrito; }));
        ids.push_back(*id);
    }
    Abrir();
    ASSERT_TRUE(Firmado());
    for (const auto& id : ids)
        Amigos::AddIdAmigo(id);
    RankingNube::SubirRanking("Ana", 300);
    // SubirRanking is given no callback, so an empty write queue is the sign that Ana's document
    // has gone out before the ranking is read.
    ASSERT_TRUE(Hasta([&] { return client->PendingWrites() == 0; }));

    std::vector<EntradaRanking> filas;
    bool fin = false;
    auto vivo = std::make_shared<int>(0);
    // The first callback replaces the rows and the second appends to them, so filas is complete
    // only once the third has set fin.
    RankingNube::ObtenerRanking([&](std::vector<EntradaRanking> l) { filas = l; },
                                [&](std::vector<EntradaRanking> l) { filas.insert(filas.end(), l.begin(), l.end()); },
                                [&] { fin = true; }, vivo);
    ASSERT_TRUE(Hasta([&] { return fin; }));
    ASSERT_EQ(filas.size(), 3u);
    EXPECT_EQ(filas[0].nombre, "Bea");
    EXPECT_EQ(filas[1].nombre, "Ana");
    EXPECT_EQ(filas[1].exp, 300);
    EXPECT_EQ(filas[2].nombre, "Ciro");
}

TEST(FotoPerfilTest, ALargePictureIsLoadedAt512AndCroppedTo256AsJpeg) {
    auto grande = std::make_shared<cloud::Image>();
    grande->width = 4000;
    grande->height = 3000;
    grande->rgba.assign(4000u * 3000u * 4u, 200);
    auto reducida = FotoPerfil::Reducir(grande, FotoPerfil::kLadoMaximo);
    // The longer side comes down from 4000 to 512, a factor of 0.128, and 3000 × 0.128 gives 384,
    // so the proportions are kept.
    EXPECT_EQ(reducida->width, 512);
    EXPECT_EQ(reducida->height, 384);
    auto cut = FotoPerfil::Recortar(*reducida, FotoPerfil::RecorteCentrado(*reducida));
    EXPECT_EQ(cut->width, 256);
    EXPECT_EQ(cut->height, 256);
    auto decoded = cloud::DecodeImage(FotoPerfil::CodificarJpeg(*cut));
    ASSERT_TRUE(decoded.Ok());
    EXPECT_EQ(decoded.Value()->width, 256);
    EXPECT_EQ(decoded.Value()->height, 256);
    // A selection dragged past the edge stays inside the picture.
    auto r = FotoPerfil::Ajustar(*reducida, {-100, 9999, 9999});
    // The square cannot exceed the shorter side, 384. Half of that is 192, so its centre may lie
    // from 192 to 320 across and only at 192 down; the out-of-range request is pulled to the
    // nearest of these.
    EXPECT_EQ(r.lado, 384);
    EXPECT_EQ(r.cx, 192);
    EXPECT_EQ(r.cy, 192);
}

TEST(NombrePerfilTest, NamesAreTrimmedAndChecked) {
    // An empty result means the name is refused. Outer spaces are trimmed, but a # or a control
    // character inside refuses the whole name, and 21 characters are refused, not cut to 20. The
    // last case is two non-ASCII letters in four UTF-8 bytes, kept unchanged.
    const std::pair<std::string, std::string> casos[] = {
        {"  Ana ", "Ana"},
        {"", ""},
        {"   ", ""},
        {"a#b", ""},
        {"tab\there", ""},
        {std::string(20, 'x'), std::string(20, 'x')},
        {std::string(21, 'x'), ""},
        {"\xC3\xB1\xC3\xB1", "\xC3\xB1\xC3\xB1"},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(NombrePerfil::Normalizar(entrada), esperado) << entrada;
    const std::string g = NombrePerfil::Generar();
    ASSERT_EQ(g.size(), 9u);
    EXPECT_EQ(g.substr(0, 5), "bingo");
    const int n = std::stoi(g.substr(5));
    EXPECT_GE(n, 1000);
    EXPECT_LE(n, 9998);
}

class PerfilTest : public SocialTest {
protected:
    // The node name matters, because Cerrar finds and destroys Perfil by name. The text field is
    // attached after the component is added, and the tests step a frame afterwards so the panel
    // starts with it in place.
    Ctrl_Perfil& Panel() {
        engine::Node& n = Raiz().AddChild("Perfil");
        engine::Node& campo = n.AddChild("Campo");
        auto& p = n.AddComponent<Ctrl_Perfil>();
        p.inputNombre = &campo.AddComponent<engine::TextInput>();
        return p;
    }
    // The picture is twice as wide as high, so the upload test sees real cropping. The unnamed
    // stream closes at the end of its statement, so the file is complete before its path is
    // returned.
    fs::path Imagen() {
        auto img = std::make_shared<cloud::Image>();
        img->width = 600;
        img->height = 300;
        img->rgba.assign(600u * 300u * 4u, 90);
        const fs::path f = root / "foto.jpg";
        std::ofstream(f, std::ios::binary) << FotoPerfil::CodificarJpeg(*img);
        return f;
    }
};

TEST_F(PerfilTest, SavingWithoutAPhotoStoresTheNameAndTheRankingDocument) {
    Abrir();
    ASSERT_TRUE(Firmado());
    Ctrl_Perfil& p = Panel();
    clock->Step(1);
    EXPECT_EQ(GetPref(PrefsKeys::nombre).substr(0, 5), "bingo") << "a generated name is stored at once";
    p.inputNombre->SetText(" Ana ");
    p.ClickGuardar();
    // No frame runs after the click, so the trimmed name has to be stored within ClickGuardar
    // itself; the ranking document is waited for separately.
    EXPECT_EQ(GetPref(PrefsKeys::nombre), "Ana");
    const std::string id = Ctrl_PartidaOnline::ObtIdUsuario();
    std::optional<cloud::Result<cloud::DocumentSnapshot>> doc;
    ASSERT_TRUE(Hasta([&] { return client->PendingWrites() == 0; }));
    client->Get("ranking/" + id, [&](cloud::Result<cloud::DocumentSnapshot> r) { doc = r; });
    ASSERT_TRUE(Hasta([&] { return doc.has_value(); }));
    ASSERT_TRUE(doc->Ok());
    EXPECT_EQ(doc->Value().doc.fields.at("nombre").AsString(), "Ana");
}

TEST_F(PerfilTest, APhotoIsUploadedAsA256JpegAndAFailedUploadStaysChanged) {
    Abrir();
    ASSERT_TRUE(Firmado());
    Ctrl_Perfil& p = Panel();
    clock->Step(1);
    ASSERT_TRUE(p.SeleccionarArchivo(Imagen()));
    EXPECT_TRUE(p.imagenCambiada);
    EXPECT_FALSE(p.SeleccionarArchivo(root / "nada.png"));

    // The server goes away: the upload fails and the photo stays marked as changed.
    server->Stop();
    p.ClickGuardar();
    // subiendo has to be up by the time ClickGuardar returns, or this wait would end at once.
    ASSERT_TRUE(Hasta([&] { return !p.subiendo; }));
    EXPECT_TRUE(p.imagenCambiada);

    server->Start();
    // Clicking again before the client is back online could fail the upload a second time, so the
    // reconnection is awaited first.
    ASSERT_TRUE(Hasta([&] { return client->GetConnectionState() == cloud::ConnectionState::Online; }));
    p.ClickGuardar();
    ASSERT_TRUE(Hasta([&] { return !p.subiendo; }));
    EXPECT_FALSE(p.imagenCambiada);
    std::optional<cloud::Result<std::string>> bytes;
    client->Download("usuarios_fotos/" + Ctrl_PartidaOnline::ObtIdUsuario() + ".jpg",
                     [&](cloud::Result<std::string> r) { bytes = r; });
    ASSERT_TRUE(Hasta([&] { return bytes.has_value(); }));
    ASSERT_TRUE(bytes->Ok());
    ASSERT_GE(bytes->Value().size(), 3u);
    // A JPEG file starts with the bytes FF D8. The cast is needed because char may be signed, and
    // FF would then compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(bytes->Value()[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes->Value()[1]), 0xD8);
    auto img = cloud::DecodeImage(bytes->Value());
    ASSERT_TRUE(img.Ok());
    EXPECT_EQ(img.Value()->width, 256);
    EXPECT_EQ(img.Value()->height, 256);
}

TEST_F(SocialTest, TheGameButtonOpensOnlyHttpAddresses) {
    std::vector<std::string> abiertas;
    // The opener records addresses in place of opening them. It refers to the local vector, so it
    // is removed at the end of the test, before the vector goes.
    platform::SetUrlOpener([&](const std::string& u) {
        abiertas.push_back(u);
        return true;
    });
    Abrir();
    engine::Node& n = Raiz().AddChild("Boton");
    auto& grupo = n.AddComponent<engine::CanvasGroup>();
    auto& b = n.AddComponent<Ctrl_BotonRemoteConfig>();
    b.grupo = &grupo;
    b.ClickGame();
    EXPECT_FALSE(b.cargado);
    cloud::ServerOptions o;
    o.dataDir = root / "srv";
    // Opens the server's own database, found from the same data folder, so the remote settings
    // change while the server is running.
    auto store = cloud::OpenStore(cloud::ResolveDbUrl(o));
    ASSERT_TRUE(store.Ok());
    ASSERT_TRUE((*store)->SetConfig({{"url_android", std::string("file:///etc/passwd")}}).Ok());
    ASSERT_TRUE(Hasta([&] { return b.cargado; }));
    // No game it could open: the button stays out of sight and out of reach.
    EXPECT_EQ(grupo.alpha, 0.0f);
    EXPECT_FALSE(grupo.blocksRaycasts);
    b.ClickGame();
    EXPECT_TRUE(abiertas.empty());
    ASSERT_TRUE((*store)->SetConfig({{"url_android", std::string("https://games.example/next")}}).Ok());
    bool fetched = false;
    client->FetchAndActivate([&](cloud::FetchResult) { fetched = true; });
    ASSERT_TRUE(Hasta([&] { return fetched; }));
    // This works before ActualizarVisible is called: the click uses the newly fetched address, not
    // the one from the first load.
    b.ClickGame();
    EXPECT_EQ(abiertas, std::vector<std::string>{"https://games.example/next"});
    // Once an openable game arrives the button shows.
    b.ActualizarVisible();
    EXPECT_EQ(grupo.alpha, 1.0f);
    EXPECT_TRUE(grupo.blocksRaycasts);
    platform::SetUrlOpener(nullptr);
}

} // namespace
