/*
 * Each test begins with its own server, a signed-in client and a live menu scene, so it can act as
 * the player while other clients change the same data. SetUp starts the server and the engine
 * before the first client, because a sign-in needs both an address to reach and a running clock.
 * Clients post their callbacks to engine::MainThread, and Entrar and Escribir turn those callbacks
 * into blocking calls by waiting in Hasta.
 */
#pragma once
// A game on the main menu signed in to a real bingo-cloud on a loopback port, with the room
// object and other players' clients, for the online screens' tests.

#include "cloud/client/Client.h"
#include "cloud/server/Server.h"
#include "shell/ShellFixture.h"
#include "support/EscenasPrueba.h"

#include "EsperaReal.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/GameManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace socialtest {

class SalaTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        cloud::ServerOptions o;
        // Port 0 lets the system pick a free port, which Start returns, so runs side by side do
        // not collide.
        o.port = 0;
        o.dataDir = root / "srv";
        // A full room needs more players than one address may sign in at once by default.
        o.signInBurst = 1000;
        server = std::make_unique<cloud::Server>();
        auto port = server->Start(o);
        ASSERT_TRUE(port.Ok()) << port.Err().message;
        url = "ws://127.0.0.1:" + std::to_string(*port);
        StartEngine();
        testsupport::RegistrarEscenasPrueba(eng->Scenes());
        ASSERT_TRUE(eng->Scenes().LoadScene("Menu"));
        clock->Step(2);
        propio = Cliente(dataDir / "cloud-self");
        Ctrl_PartidaOnline::EstablecerCliente(propio.get());
        idPropio = Entrar(*propio);
        ASSERT_FALSE(idPropio.empty());
        Ctrl_PartidaOnline::EstablecerIdUsuario(idPropio);
        gm = &Raiz().AddChild("GameManager").AddComponent<GameManager>();
        Ctrl_PartidaOnline::Crear(Raiz());
        clock->Step(1);
    }
    void TearDown() override {
        if (eng)
            clock->Step(1);
        // EstablecerCliente was given a raw pointer to propio, so it is cleared before propio is
        // freed; the clients then go before the server they talk to.
        Ctrl_PartidaOnline::EstablecerCliente(nullptr);
        Ctrl_PartidaOnline::EstablecerIdUsuario("");
        StopEngine();
        otros.clear();
        propio.reset();
        server.reset();
        ShellTest::TearDown();
    }

    engine::Node& Raiz() { return eng->Scenes().ActiveScene().Root(); }

    std::unique_ptr<cloud::Client> Cliente(const std::filesystem::path& dir) {
        cloud::ClientOptions o;
        o.url = url;
        o.dataDir = dir;
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        return std::make_unique<cloud::Client>(std::move(o));
    }
    /// Another player's device, signed in; its id in `id`.
    cloud::Client& Otro(std::string& id) {
        // The folder number is the count before the push, so the first is cloud-other0; separate
        // folders keep the devices' identities apart. References returned earlier stay valid as
        // the vector grows, because it holds pointers.
        otros.push_back(Cliente(root / ("cloud-other" + std::to_string(otros.size()))));
        id = Entrar(*otros.back());
        return *otros.back();
    }
    // Returns an empty id both when the sign-in is refused and when 20 seconds pass without an
    // answer.
    std::string Entrar(cloud::Client& c) {
        std::string id;
        bool hecho = false;
        c.SignInAnonymously([&](cloud::Result<std::string> r) {
            id = r.Ok() ? r.Value() : "";
            hecho = true;
        });
        Hasta([&] { return hecho; });
        return id;
    }
    void Escribir(cloud::Client& c, const std::string& ruta, cloud::Map campos) {
        bool hecho = false;
        c.Set(ruta, std::move(campos), cloud::SetMode::Merge, [&](cloud::Status s) {
            EXPECT_TRUE(s.Ok()) << s.Err().message;
            hecho = true;
        });
        // ASSERT leaves only this method, so a caller goes on after a failed write unless it
        // checks for fatal failures.
        ASSERT_TRUE(Hasta([&] { return hecho; }));
    }
    bool Hasta(const std::function<bool()>& pred, double segundos = 20) { return HastaReal(*clock, pred, segundos); }
    std::string Escena() const { return eng->Scenes().ActiveScene().Name(); }

    std::unique_ptr<cloud::Server> server;
    std::string url;
    std::unique_ptr<cloud::Client> propio;
    std::vector<std::unique_ptr<cloud::Client>> otros;
    std::string idPropio;
    GameManager* gm = nullptr;
};

} // namespace socialtest
