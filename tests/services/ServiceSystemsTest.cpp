// Service systems: start order on the network, retry after a failure, waits, the checker and
// the ANR tracker, driven frame by frame.
#include "engine/EngineFixture.h"

#include "engine/DataDir.h"
#include "engine/MainThread.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "services/EventManager.h"
#include "services/NetworkInitializationChecker.h"
#include "services/NetworkManager.h"
#include "services/NetworkSystem.h"
#include "services/SystemControlBRV.h"
#include "services/UniqueNamedObjectInstancer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Brevant::InitializationStatus;
using Brevant::NetworkReachability;

// Log of start attempts across all systems of a test, in call order. It lives at namespace scope
// and so outlasts each test, which is why the fixture's constructor empties it.
std::vector<std::string> g_started;

// A system that fails its first `fallos` starts and passes the next one.
class SistemaPrueba : public Brevant::NetworkSystem {
public:
    explicit SistemaPrueba(std::string nombre, int fallos = 0) : m_nombre(std::move(nombre)), m_fallos(fallos) {}
    // The pointer goes into m_nombre, so it is good only while this component lives.
    const char* SystemName() const override { return m_nombre.c_str(); }
    void Initialize() override {
        // Logged and counted before the outcome is known, so failed attempts are included and a
        // retry adds the name again.
        g_started.push_back(m_nombre);
        ++inicios;
        // The old value is tested and the count drops before the failure is reported, so a retry
        // started from within that report already sees the lower number. With fallos = 2 the tests
        // read 2, 1 and 0: two failures, then a pass on the third start.
        if (m_fallos-- > 0)
            InitializationFail();
        else if (pasarAlIniciar)
            InitializationPass();
    }
    int inicios = 0;
    // When false, a start that does not fail reports nothing and the system stays PENDING until
    // the test reports for it.
    bool pasarAlIniciar = true;

private:
    std::string m_nombre;
    int m_fallos;
};

class ServiceSystemsTest : public EngineTest {
protected:
    ServiceSystemsTest() { g_started.clear(); }

    // The manager asks the lambda at each poll, and the lambda reads red at that moment, so a test
    // changes the network just by assigning red.
    Brevant::NetworkManager& Monitor(float periodo) {
        auto& m = Root().AddComponent<Brevant::NetworkManager>();
        m.checkSecondsFrequency = periodo;
        m.reachabilitySource = [this] { return red; };
        return m;
    }

    NetworkReachability red = NetworkReachability::NotReachable;
};

TEST_F(ServiceSystemsTest, NetworkAtLaunchStartsEverySystemInCreationOrderOnce) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Monitor(1.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A");
    auto& b = Root().AddComponent<SistemaPrueba>("B");
    Frames(1);
    EXPECT_EQ(g_started, (std::vector<std::string>{"A", "B"}));
    // A later change between the two reachable kinds raises a connection again: nobody restarts.
    red = NetworkReachability::ReachableViaCarrierDataNetwork;
    // Two seconds at 60 frames a second, enough for the 1 s poll to see the new kind of
    // connection.
    Frames(120);
    EXPECT_EQ(a.inicios, 1);
    EXPECT_EQ(b.inicios, 1);
    EXPECT_TRUE(a.IsInitialized());
}

TEST_F(ServiceSystemsTest, NetworkArrivingLaterStartsSystemsOnThePollThatSeesIt) {
    Monitor(2.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A");
    // Five seconds cover at least two polls that find no network. The status is still NONE, not
    // FAIL: without a connection the system is not even asked to start.
    Frames(60 * 5);
    EXPECT_EQ(a.initializationStatus(), InitializationStatus::NONE);
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    // One full polling period plus two spare frames, so a poll falls inside wherever in its period
    // the change came.
    Frames(60 * 2 + 2);
    EXPECT_EQ(a.inicios, 1);
    EXPECT_TRUE(a.IsInitialized());
}

TEST_F(ServiceSystemsTest, PollingRunsWhileGameTimeIsFrozen) {
    Monitor(1.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A");
    engine::Time::SetTimeScale(0.0f);
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    // 70 frames are about 1.17 s of real time, just over one period. A poll timed on game time
    // would make no progress at scale 0.
    Frames(70);
    engine::Time::SetTimeScale(1.0f);
    EXPECT_EQ(a.inicios, 1);
}

TEST_F(ServiceSystemsTest, FailureWithRetryStartsAgainAtOnceWhileTheNetworkIsThere) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Monitor(1.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A", 2);
    a._retryInitializationOnFail = true;
    Frames(1);
    // Two failures and the pass all happen within the single frame above, so the retries wait for
    // neither a poll nor a later frame.
    EXPECT_EQ(a.inicios, 3);
    EXPECT_TRUE(a.IsInitialized());
}

TEST_F(ServiceSystemsTest, FailureWithRetryAndDelayWaitsThatLongInRealTime) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Monitor(1.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A", 1);
    a._retryInitializationOnFail = true;
    a._initializationRetryDelay = 3.0f;
    engine::Time::SetTimeScale(0.0f);
    Frames(1);
    EXPECT_EQ(a.initializationStatus(), InitializationStatus::FAIL);
    // With the first frame this makes 171 frames, about 2.85 s: still short of the 3 s delay. The
    // 20 frames that follow take it to about 3.2 s, past the delay, and game time stands still
    // throughout.
    Frames(60 * 3 - 10);
    EXPECT_EQ(a.inicios, 1);
    Frames(20);
    engine::Time::SetTimeScale(1.0f);
    EXPECT_EQ(a.inicios, 2);
    EXPECT_TRUE(a.IsInitialized());
}

TEST_F(ServiceSystemsTest, FailureWithoutNetworkWaitsForTheNextConnection) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    auto& m = Monitor(1.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A", 1);
    // The first start uses up the one failure; later starts then report nothing, which leaves the
    // system pending for the manual reports below.
    a.pasarAlIniciar = false;
    a._retryInitializationOnFail = true;
    Frames(1);
    // Failed once, retried at once, now pending.
    ASSERT_EQ(a.inicios, 2);
    ASSERT_EQ(a.initializationStatus(), InitializationStatus::PENDING);
    // The failure comes while the network is gone (the monitor has already seen it go).
    red = NetworkReachability::NotReachable;
    // Polled by hand so the manager knows of the loss right now. Otherwise it could go on
    // believing in the old connection until its next poll, and the failure would be retried at
    // once.
    m.CheckNetworkReachability();
    a.InitializationFail();
    // A second failure report while not pending is ignored.
    a.InitializationFail();
    EXPECT_EQ(a.initializationStatus(), InitializationStatus::FAIL);
    const int antes = a.inicios;
    Frames(180);
    EXPECT_EQ(a.inicios, antes);
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Frames(70);
    // Exactly one start for the new connection: this one neither fails nor passes, so nothing
    // triggers another retry.
    EXPECT_EQ(a.inicios, antes + 1);
}

// Waits on one system in a routine and notes when the wait ended. A pass and a timeout both set
// terminado, so it does not tell which of them happened.
class Esperador : public engine::Component {
public:
    Brevant::NetworkSystem* sistema = nullptr;
    double limite = 10;
    bool terminado = false;
    std::uint64_t frameFin = 0;
    // Runs with the next frame, not inside AddComponent. The test depends on this, because it sets
    // sistema and limite only after adding the component.
    void Start() override { StartRoutine(Esperar()); }
    engine::Routine Esperar() {
        co_await sistema->WaitToInitializeOrTimeOut(engine::Time::realtimeSinceStartup(), limite, 0.5);
        terminado = true;
        frameFin = engine::Time::frameCount();
    }
};

TEST_F(ServiceSystemsTest, WaitEndsInTheSameFrameForAPassedSystemAndAtItsLimitOtherwise) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Monitor(0.0f);
    auto& listo = Root().AddComponent<SistemaPrueba>("A");
    auto& nunca = Root().AddComponent<SistemaPrueba>("B");
    nunca.pasarAlIniciar = false;
    // Lets the first system pass and leaves the second pending before the waits begin.
    Frames(1);
    auto& e1 = Root().AddComponent<Esperador>();
    e1.sistema = &listo;
    auto& e2 = Root().AddComponent<Esperador>();
    e2.sistema = &nunca;
    e2.limite = 2;
    const auto frame = engine::Time::frameCount();
    Frames(1);
    EXPECT_TRUE(e1.terminado);
    EXPECT_LE(e1.frameFin, frame + 1);
    // About 1.7 s have gone by with the frame above, so the 2 s limit cannot have been reached
    // yet.
    Frames(100);
    EXPECT_FALSE(e2.terminado);
    int extra = 0;
    // The cap of 600 frames keeps a wait that never ends from hanging the test. A wait ending at
    // 2.5 s needs about 49 frames here, within the 60 allowed below.
    while (!e2.terminado && extra < 600) {
        Frames(1);
        ++extra;
    }
    EXPECT_TRUE(e2.terminado);
    // The limit is tested at each 0.5 s step: it ends at most one step after 2 s.
    EXPECT_LE(extra, 60);
}

TEST_F(ServiceSystemsTest, CheckerReportsAllPassedOrNonePassedAtItsTimeout) {
    red = NetworkReachability::ReachableViaLocalAreaNetwork;
    Monitor(0.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A");
    auto& b = Root().AddComponent<SistemaPrueba>("B");
    b.pasarAlIniciar = false;
    auto& checker =
        Root().AddComponent<Brevant::NetworkInitializationChecker>(std::vector<Brevant::NetworkSystem*>{&a, &b});
    int pasados = 0, fallidos = 0;
    auto c1 = checker.OnSystemsInitialized.Connect([&] { ++pasados; });
    auto c2 = checker.OnSystemsFailed.Connect([&] { ++fallidos; });
    Frames(2);
    EXPECT_EQ(pasados, 0);
    // No frame runs between this call and the check, so the checker must react to the last pass
    // directly.
    b.InitializationPass();
    EXPECT_EQ(pasados, 1);
    Frames(60 * 31);
    EXPECT_EQ(fallidos, 0) << "one system passed: the timeout reports nothing";
}

TEST_F(ServiceSystemsTest, CheckerTimeoutReportsFailureWhenNothingStarted) {
    Monitor(0.0f);
    auto& a = Root().AddComponent<SistemaPrueba>("A");
    auto& checker =
        Root().AddComponent<Brevant::NetworkInitializationChecker>(std::vector<Brevant::NetworkSystem*>{&a});
    int fallidos = 0;
    auto c = checker.OnSystemsFailed.Connect([&] { ++fallidos; });
    // Frame counts of 29 s and then 31 s bracket the timeout, and the final count of one shows the
    // failure is reported a single time.
    Frames(60 * 29);
    EXPECT_EQ(fallidos, 0);
    Frames(60 * 2);
    EXPECT_EQ(fallidos, 1);
}

TEST_F(ServiceSystemsTest, InstancerCreatesEachNamedObjectOnceAcrossSceneLoads) {
    int construidos = 0;
    // Each call stands for a scene load that brings its own instancer. The template's function
    // only counts how often the object is built.
    auto instanciar = [&] {
        engine::Node& n = Root().AddChild("Instancer");
        auto& inst = n.AddComponent<Brevant::UniqueNamedObjectInstancer>();
        inst.templates.push_back({"Servicios", [&](engine::Node&) { ++construidos; }});
    };
    instanciar();
    Frames(2);
    instanciar();
    Frames(2);
    EXPECT_EQ(construidos, 1);
    // The object sits in the persistent scene rather than beside its instancer, so the second
    // instancer can still find it by name.
    EXPECT_NE(engine->Scenes().PersistentScene().Root().FindChild("Servicios"), nullptr);
    EXPECT_EQ(Root().FindChild("Instancer"), nullptr) << "the instancer removes itself";
}

class AnrTest : public EngineTest {
protected:
    AnrTest() {
        // Process id and test name keep runs in parallel from sharing stored preferences; the
        // folder is emptied first in case an earlier run left one behind.
        dir =
            std::filesystem::temp_directory_path() / ("anr-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        engine::SetDataDir(dir);
        engine::PlayerPrefs::ResetShared();
    }
    ~AnrTest() override {
        // The shared preferences are let go before their folder is deleted.
        engine::PlayerPrefs::ResetShared();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(AnrTest, TwoStallsInOneRunBothStoreTheEarlierCountPlusOne) {
    // Stands for three stalls stored by earlier runs, so it must be written before the tracker is
    // initialised. HadANR is then true before this run has stalled at all.
    engine::PlayerPrefs::Shared().SetInt(Brevant::SystemControlBRV::PP_ANR_AMOUNT, 3);
    Brevant::EventManager events;
    engine::Node& n = Root().AddChild("Ads");
    // The tracker's limit is shortened so the test stalls for a fraction of a second.
    auto& anr = n.AddComponent<Brevant::SystemControlBRV>();
    anr.stallSeconds = 0.4;
    anr.InitSystemControlBRV();
    EXPECT_TRUE(anr.HadANR());
    // Counting from here leaves out whatever was sent during initialisation.
    const auto antes = events.SentCount();
    for (int i = 0; i < 2; ++i) {
        Frames(2);
        anr.CreateANR();
        Frames(2);
    }
    // Both stalls store 3 + 1, so the second does not raise the total to 5, though each sends its
    // own event.
    EXPECT_EQ(engine::PlayerPrefs::Shared().GetInt(Brevant::SystemControlBRV::PP_ANR_AMOUNT), 4);
    EXPECT_EQ(events.SentCount() - antes, 2u);
    // Steady frames are no stall.
    for (int i = 0; i < 20; ++i) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events.SentCount() - antes, 2u);
    EXPECT_TRUE(anr.HadANR());
}

} // namespace
