// The wallet's short notices: the free card given to an empty wallet, and a tap on a rewarded
// button dimmed for want of a video. And the set-up popup of a replay, which keeps the bots.

#include "CarteraFixture.h"

#include "engine/Input.h"
#include "engine/Trace.h"
#include "progress/wallet/Cartera.h"
#include "progress/wallet/Ctrl_CartonesPU.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_VisibleSiRewarded.h"
#include "progress/wallet/ShortNotice.h"

#include <fstream>
#include <nlohmann/json.hpp>

using carteratest::CarteraTest;

namespace {

class AvisosTest : public CarteraTest {
protected:
    void SetUp() override {
        CarteraTest::SetUp();
        trace = (root / "trace.jsonl").string();
        ASSERT_TRUE(engine::Trace::Open(trace));
    }
    void TearDown() override {
        engine::Trace::Close();
        CarteraTest::TearDown();
    }
    std::vector<std::string> Avisos() const {
        std::vector<std::string> out;
        std::ifstream in(trace);
        for (std::string l; std::getline(in, l);)
            if (auto j = nlohmann::json::parse(l, nullptr, false); j.is_object() && j.value("ev", "") == "notice")
                out.push_back(j.value("code", ""));
        return out;
    }
    /// A finger down on the node, held for a frame, then up.
    void Pulsar(engine::Node& n) {
        eng->GetInput().PointerDown(n.WorldCenter());
        Frame();
        eng->GetInput().PointerUp(n.WorldCenter());
        Frame();
    }
    std::string trace;
};

TEST_F(AvisosTest, TheFreeCardOfAnEmptyWalletIsAnnouncedOnce) {
    Escena([](engine::Node&) {});
    FijarCartones(3);
    EXPECT_TRUE(Cartera::ComprobarTenerCartones(nullptr, nullptr));
    EXPECT_TRUE(Avisos().empty());
    FijarCartones(0);
    EXPECT_TRUE(Cartera::ComprobarTenerCartones(nullptr, nullptr));
    EXPECT_EQ(Avisos(), std::vector<std::string>{"aviso_carton_gratis"});
    ASSERT_NE(ShortNotice::Instance(), nullptr);
    EXPECT_TRUE(ShortNotice::Instance()->Showing());
    // It stays a moment and goes by itself, in real time.
    Correr(ShortNotice::kSeconds + 0.5);
    EXPECT_FALSE(ShortNotice::Instance()->Showing());
}

TEST_F(AvisosTest, ATapOnADimmedRewardedButtonSaysThereIsNoVideo) {
    Ctrl_MasCartones* mas = nullptr;
    Escena([&mas](engine::Node& n) { mas = &ConstruirMasCartones(n); });
    ads.rewardedListo = false;
    mas->Mostrar();
    Frame();
    engine::Node* boton = mas->GetNode().Find("Ventana/ClickGetMore");
    ASSERT_NE(boton, nullptr);
    auto* decorador = boton->GetComponent<Ctrl_VisibleSiRewarded>();
    ASSERT_TRUE(decorador->Dimmed());
    Pulsar(*boton);
    EXPECT_EQ(Avisos(), std::vector<std::string>{"aviso_sin_video"});
    // Lit, the button acts and says nothing.
    ads.rewardedListo = true;
    decorador->CheckRewardedLoaded();
    Pulsar(*boton);
    EXPECT_EQ(Avisos().size(), 1u);
}

TEST_F(AvisosTest, ReplayStartsTheSetUpWithTheBotsChosenLast) {
    struct Caso {
        int replays;
        int ultimos;
        int esperados;
    };
    Ctrl_CartonesPU* pu = nullptr;
    for (const Caso c : {Caso{0, 0, 1}, Caso{1, 0, 0}, Caso{2, 3, 3}, Caso{1, -1, 1}}) {
        SCOPED_TRACE(std::to_string(c.replays) + " replays, last " + std::to_string(c.ultimos));
        TearDown();
        SetUp();
        Ctrl_CartonesPU::LastBotsChosen() = c.ultimos;
        Escena([&pu](engine::Node& n) { pu = &ConstruirCartonesPU(n); },
               [&] {
                   gm->contReplay = c.replays;
                   gm->numCartones = 2;
                   FijarCartones(9);
               });
        EXPECT_EQ(pu->numPlayers, c.esperados);
        EXPECT_EQ(pu->numCartones, 2);
    }
    Ctrl_CartonesPU::LastBotsChosen() = -1;
}

} // namespace
