// The cloud services system against a real bingo-cloud on a loopback port: remote configuration
// (default, fetched, stored for an offline start), events held and kept until the server has them.
#include "cloud/client/LiveServer.h"
#include "engine/EngineFixture.h"

#include "cloud/server/ServerOptions.h"
#include "cloud/server/Store.h"
#include "engine/DataDir.h"
#include "engine/MainThread.h"
#include "engine/PlayerPrefs.h"
#include "services/CloudReachability.h"
#include "services/CloudServicesManager.h"
#include "services/EventManager.h"
#include "services/NetworkManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Brevant::CloudServicesManager;

// Plays whole game sessions against a live server and checks what each side ends up with. A test
// sets url, calls Abrir to build the client and services, and drives frames through Hasta until a
// condition holds. Cerrar ends the session but leaves the data folder, so a second Abrir acts as a
// restart. The server's side is read and written directly through its store.
class CloudServicesTest : public EngineTest {
protected:
    CloudServicesTest() : server(Dir() / "srv") {
        engine::SetDataDir(Dir() / "game");
        engine::PlayerPrefs::ResetShared();
        server.Start();
    }
    // Cerrar runs while the engine fixture still exists, because it needs a frame to destroy the
    // node. It may already have run in the test, and a second call finds only null pointers. The
    // folder goes last, once client and server have stopped using it.
    ~CloudServicesTest() override {
        Cerrar();
        server.Stop();
        engine::PlayerPrefs::ResetShared();
        fs::remove_all(Dir());
    }

    // The process id and test name give each test its own folder. GoogleTest knows the current
    // test during fixture construction and destruction too, so both ends get the same path.
    static fs::path Dir() {
        return fs::temp_directory_path() / ("cloudsvc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /// A game start: a client on the game's data folder and the services on one node.
    void Abrir() {
        cloud::ClientOptions o;
        o.url = url;
        o.dataDir = Dir() / "game";
        // Client callbacks are queued for the main thread, so a test has to keep running frames to
        // see their effects.
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        client = std::make_unique<cloud::Client>(std::move(o));
        Brevant::SetCloudClient(client.get());
        reach = std::make_unique<Brevant::CloudReachability>(client.get(), url);
        nodo = &Root().AddChild("Servicios");
        auto& red = nodo->AddComponent<Brevant::NetworkManager>();
        red.checkSecondsFrequency = 0.5f;
        // The lambda holds a plain pointer to reach, so the node must be destroyed before reach is
        // reset.
        red.reachabilitySource = [r = reach.get()] { return r->Read(); };
        manager = &nodo->AddComponent<CloudServicesManager>();
        manager->_retryInitializationOnFail = true;
        manager->maxFetchRetryDelay = 2.0;
    }
    /// The game quits: services, then the client.
    void Cerrar() {
        if (nodo) {
            nodo->Destroy();
            // Destroy is followed by a frame so that the node is really gone before the objects
            // its components point to are released. After that, reach goes before the client it
            // was built on.
            Frames(1);
            nodo = nullptr;
            manager = nullptr;
        }
        Brevant::SetCloudClient(nullptr);
        reach.reset();
        client.reset();
    }

    // Runs a frame before each check, so a condition that already holds still costs one frame. The
    // deadline uses the steady clock, which changes to the system time don't move. The short sleep
    // leaves time for network work between frames; false means the time ran out.
    bool Hasta(const std::function<bool()>& pred, double segundos = 20) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
        while (std::chrono::steady_clock::now() < fin) {
            Frames(1);
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Opens a separate store on the server's own data folder, so a test can change or inspect
    // server data without going through the client.
    std::unique_ptr<cloud::Store> Store() {
        cloud::ServerOptions o;
        o.dataDir = Dir() / "srv";
        auto store = cloud::OpenStore(cloud::ResolveDbUrl(o));
        EXPECT_TRUE(store.Ok());
        return std::move(store.Value());
    }

    std::vector<std::string> EventosAnalytics() {
        std::vector<std::string> nombres;
        auto list = Store()->ListEvents(std::nullopt, std::nullopt, 1000);
        // A failed listing yields an empty vector, which then shows up as a mismatch in the
        // caller's comparison.
        if (list.Ok())
            for (const auto& e : list.Value())
                if (e.kind == "analytics")
                    nombres.push_back(e.name);
        return nombres;
    }

    cloud::test::LiveServer server;
    std::string url;
    // Declared before reach, which keeps a pointer to it, so reverse destruction order ends reach
    // first.
    std::unique_ptr<cloud::Client> client;
    std::unique_ptr<Brevant::CloudReachability> reach;
    engine::Node* nodo = nullptr;
    CloudServicesManager* manager = nullptr;
};

TEST_F(CloudServicesTest, ConfigGoesFromDefaultToFetchedAndAnOfflineStartReadsTheStoredValue) {
    url = server.Url();
    Abrir();
    // No frame has run since Abrir, so these values are the built-in defaults.
    EXPECT_EQ(manager->GetValue("url_android").text, "");
    EXPECT_EQ(manager->GetValue("chat_multi").Number(), 1.0);
    EXPECT_FALSE(manager->GetValue("no_such_key").exists);
    ASSERT_TRUE(Store()->SetConfig({{"url_android", std::string("https://games.example/next")}}).Ok());
    ASSERT_TRUE(Hasta([&] { return manager->IsInitialized(); }));
    EXPECT_EQ(manager->GetValue("url_android").text, "https://games.example/next");
    EXPECT_EQ(manager->GetValue("chat_multi").text, "1") << "a key the server lacks keeps its default";
    EXPECT_GT(manager->ConfigVersion(), 0);

    // The second session starts with the server down, so the fetched address can only come from
    // what the first one left in the data folder.
    Cerrar();
    server.Stop();
    Abrir();
    Frames(30);
    EXPECT_FALSE(manager->IsInitialized());
    EXPECT_EQ(manager->GetValue("url_android").text, "https://games.example/next");
}

TEST_F(CloudServicesTest, AFailedFetchIsRetriedAndPassesOnceTheServerIsBack) {
    url = server.Url();
    server.Stop();
    Abrir();
    // Started by hand: with the server gone the monitor sees no network.
    manager->StartInitialization();
    ASSERT_TRUE(Hasta([&] { return client->LastFetch().status == cloud::FetchStatus::Failure; }));
    // These frames give a wrong change to a failed state time to show before the status is
    // checked.
    Frames(60);
    EXPECT_EQ(manager->initializationStatus(), Brevant::InitializationStatus::PENDING)
        << "a fetch problem does not fail the system";
    // The client still holds the url copied before the stop, so the server has to come back on the
    // same port.
    server.Start();
    EXPECT_TRUE(Hasta([&] { return manager->IsInitialized(); }));
}

TEST_F(CloudServicesTest, EventsDuringTheCheckAreHeldAndSentInOrder) {
    url = server.Url();
    Abrir();
    Brevant::EventManager events;
    events.Send("antes");
    manager->StartInitialization();
    // Checked without running a frame: the flag must be set by StartInitialization itself, or the
    // next two events would not be held.
    ASSERT_TRUE(manager->_checkingDependencies);
    events.Send("durante1", "p", "v");
    events.Send("durante2");
    // The count is two, not three, because "antes" was sent before the check began and was not
    // held.
    EXPECT_EQ(manager->eventList.size(), 2u);
    ASSERT_TRUE(Hasta([&] { return !manager->_checkingDependencies; }));
    EXPECT_TRUE(manager->eventList.empty());
    client->SignInAnonymously([](cloud::Result<std::string>) {});
    ASSERT_TRUE(Hasta([&] { return manager->UnacknowledgedEvents() == 0; }));
    // Comparing the whole list catches a lost, repeated or reordered event alike.
    EXPECT_EQ(EventosAnalytics(), (std::vector<std::string>{"antes", "durante1", "durante2"}));
}

TEST_F(CloudServicesTest, EventsSentOfflineArriveOnceInOrderAfterReconnectingAndAfterARestart) {
    url = server.Url();
    Abrir();
    client->SignInAnonymously([](cloud::Result<std::string>) {});
    ASSERT_TRUE(Hasta([&] { return client->GetConnectionState() == cloud::ConnectionState::Online; }));
    server.Stop();
    // Waiting for the client to notice the loss makes sure both events below are sent while it is
    // offline.
    ASSERT_TRUE(Hasta([&] { return client->GetConnectionState() != cloud::ConnectionState::Online; }));
    {
        Brevant::EventManager events;
        events.Send("uno", "n", "1");
        events.Send("dos");
    }
    EXPECT_EQ(manager->UnacknowledgedEvents(), 2u);
    // The game quits offline and starts again.
    Cerrar();
    Abrir();
    EXPECT_EQ(manager->UnacknowledgedEvents(), 2u) << "the list of unanswered events survives the restart";
    {
        Brevant::EventManager events;
        events.Send("tres");
    }
    server.Start();
    // An empty backlog means the two events from the earlier session and the new one were all
    // answered; the list below then proves that none was stored twice.
    ASSERT_TRUE(Hasta([&] { return manager->UnacknowledgedEvents() == 0; }, 30));
    EXPECT_EQ(EventosAnalytics(), (std::vector<std::string>{"uno", "dos", "tres"}));
}

} // namespace

namespace {

TEST_F(CloudServicesTest, APushMessageReachesOnMessageReceivedWithItsText) {
    url = server.Url();
    Abrir();
    client->SignInAnonymously([](cloud::Result<std::string>) {});
    std::vector<std::string> textos;
    auto c = manager->OnMessageReceived.Connect([&](const cloud::PushMessage& m) { textos.push_back(m.text); });
    // The token arrives some frames after start, and the push below needs it as its address.
    ASSERT_TRUE(Hasta([&] { return !manager->deviceToken().empty(); }));
    // The time is in microseconds since the system clock's epoch, so 1.5 seconds after it would be
    // 1500000; a steady clock would not give such a value.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The message is put straight into the server's store, so the running server has to find it
    // there and deliver it.
    ASSERT_TRUE(Store()->EnqueuePush(manager->deviceToken(), "Torneo a las 8", now).Ok());
    ASSERT_TRUE(Hasta([&] { return !textos.empty(); }));
    EXPECT_EQ(textos, std::vector<std::string>{"Torneo a las 8"});
}

} // namespace
