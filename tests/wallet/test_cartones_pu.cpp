// The game set-up popup: card and bot bounds, the OK step and its closing motions.

#include "CarteraFixture.h"

#include "engine/Animator.h"
#include "engine/CanvasGroup.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "progress/wallet/Ctrl_CartonesPU.h"

#include <vector>

using carteratest::CarteraTest;

namespace {

// Stands in for the bots room and records the number from each call in order, so a test can check
// both the value and how often it was asked.
struct SalaFalsa : SeleccionBots {
    std::vector<int32_t> pedidos;
    void SeleccionarBots(int32_t numBots) override { pedidos.push_back(numBots); }
};

// Reads whether a button is enabled and checks its look on the way. EXPECT is used because gtest's
// ASSERT macros can't return from a function with a result, so null needs its own early return.
bool Activo(const engine::CanvasGroup* g) {
    EXPECT_NE(g, nullptr);
    if (!g)
        return false;
    // Enabled and disabled looks must agree with whether the button reacts.
    EXPECT_EQ(g->interactable, g->alpha == 1.0f);
    if (!g->interactable) {
        EXPECT_FLOAT_EQ(g->alpha, Ctrl_CartonesPU::kAlphaDesactivado);
    }
    return g->interactable;
}

class CartonesPUTest : public CarteraTest {
protected:
    // The handler is static and outlives the test, and one test stores a lambda that holds a
    // reference to a local vector. Clearing it stops a later test from calling into that dead
    // vector.
    void TearDown() override {
        Ctrl_CartonesPU::IniciarCartonesHandler() = {};
        CarteraTest::TearDown();
    }
    /// Opens the popup with a wallet and the last choice held by the manager.
    void Abrir(int cartera, int ultimo) {
        // The popup opens together with the scene and bounds its first number by the wallet. The
        // wallet and last choice are therefore set in the second callback, not after Escena
        // returns.
        Escena(
            [this](engine::Node& n) {
                pu = &ConstruirCartonesPU(n);
                pu->_salaBots = &sala;
            },
            [this, cartera, ultimo] {
                gm->numCartones = ultimo;
                FijarCartones(cartera);
            });
    }
    /// Taps a node through the input step, as a person would.
    void Tocar(const char* nombre) {
        // A bare button name is tried directly under Ventana first, then in the card row and the
        // bot row, so tests need not know where a button sits.
        engine::Node* n = pu->GetNode().Find(std::string("Ventana/") + nombre);
        if (!n)
            for (const char* fila : {"Ventana/FilaCartones/", "Ventana/FilaBots/"})
                if (!n)
                    n = pu->GetNode().Find(std::string(fila) + nombre);
        ASSERT_NE(n, nullptr) << nombre;
        // A frame follows the click so that its effect is in place when the caller checks.
        engine::Input::Click(*n);
        Frame();
    }
    Ctrl_CartonesPU* pu = nullptr;
    SalaFalsa sala;
};

// One row of opening values: the wallet and last choice go in, and the number shown and the state
// of the minus and plus buttons come out.
struct CasoApertura {
    const char* nombre;
    int cartera;
    int ultimo;
    int muestra;
    bool menos;
    bool mas;
};

class AperturaTest : public CartonesPUTest, public ::testing::WithParamInterface<CasoApertura> {};

TEST_P(AperturaTest, OpensWithinTheWallet) {
    const CasoApertura& c = GetParam();
    Abrir(c.cartera, c.ultimo);
    EXPECT_EQ(Ctrl_CartonesPU::Instance, pu);
    EXPECT_EQ(pu->numCartones, c.muestra);
    EXPECT_EQ(pu->txtNumCartones->text, std::to_string(c.muestra));
    EXPECT_EQ(Activo(pu->goBotMenos), c.menos);
    EXPECT_EQ(Activo(pu->goBotMas), c.mas);
}

// The number shown is the last choice cut to the wallet: last 4 with wallet 2 gives 2, with plus
// off because the wallet is used up. Wallet 10 and last 3 leaves both buttons on, since 3 lies
// between 1 and 4. An empty wallet shows 0, below the usual minimum of 1, with both buttons off.
INSTANTIATE_TEST_SUITE_P(Casos, AperturaTest,
                         ::testing::Values(CasoApertura{"Wallet2Last4", 2, 4, 2, true, false},
                                           CasoApertura{"Wallet10Last1", 10, 1, 1, false, true},
                                           CasoApertura{"Wallet10Last3", 10, 3, 3, true, true},
                                           CasoApertura{"Wallet1", 1, 1, 1, false, false},
                                           CasoApertura{"Wallet0", 0, 1, 0, false, false}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// A wallet of 10 keeps the wallet out of the way, so the limit met here is the fixed four.
TEST_F(CartonesPUTest, CardsGoUpToFourAndNoFurther) {
    Abrir(10, 1);
    for (int esperado : {2, 3, 4}) {
        Tocar("CartonesMas");
        EXPECT_EQ(pu->numCartones, esperado);
    }
    EXPECT_FALSE(Activo(pu->goBotMas));
    EXPECT_TRUE(Activo(pu->goBotMenos));
    Tocar("CartonesMas"); // disabled: no effect
    EXPECT_EQ(pu->numCartones, 4);
    pu->CambiarNumCartones(1); // even called directly, the cap holds
    EXPECT_EQ(pu->numCartones, 4);
    EXPECT_EQ(pu->txtNumCartones->text, "4");
}

// Here the wallet of 3 is the limit, below the fixed four. The steps go 1, 2, 3, and a third step
// up stays at 3.
TEST_F(CartonesPUTest, CardsNeverExceedTheWalletNorGoBelowOne) {
    Abrir(3, 1);
    pu->CambiarNumCartones(1);
    pu->CambiarNumCartones(1);
    EXPECT_EQ(pu->numCartones, 3);
    EXPECT_FALSE(Activo(pu->goBotMas));
    pu->CambiarNumCartones(1);
    EXPECT_EQ(pu->numCartones, 3);
    // Four steps down from 3: two reach 1 and the other two are held there.
    for (int i = 0; i < 4; ++i)
        pu->CambiarNumCartones(-1);
    EXPECT_EQ(pu->numCartones, 1);
    EXPECT_FALSE(Activo(pu->goBotMenos));
}

// Bots have their own range, 0 to 3, and start at 1. Unlike cards they may reach zero, and direct
// calls past either end are held just as taps are.
TEST_F(CartonesPUTest, BotsStayWithinZeroToThree) {
    Abrir(5, 1);
    EXPECT_EQ(pu->numPlayers, 1);
    EXPECT_EQ(pu->txtNumPlayers->text, "1");
    Tocar("PlayersMenos");
    EXPECT_EQ(pu->numPlayers, 0);
    EXPECT_FALSE(Activo(pu->playerMenos));
    EXPECT_TRUE(Activo(pu->playerMas));
    pu->CambiarNumPlayers(-1);
    EXPECT_EQ(pu->numPlayers, 0);
    for (int esperado : {1, 2, 3}) {
        Tocar("PlayersMas");
        EXPECT_EQ(pu->numPlayers, esperado);
        EXPECT_EQ(pu->txtNumPlayers->text, std::to_string(esperado));
    }
    EXPECT_FALSE(Activo(pu->playerMas));
    EXPECT_TRUE(Activo(pu->playerMenos));
    pu->CambiarNumPlayers(1);
    EXPECT_EQ(pu->numPlayers, 3);
}

TEST_F(CartonesPUTest, OkStoresTheChoicePicksTheBotsAndHidesAfterOneAndAHalfSeconds) {
    std::vector<int32_t> miembro;
    Ctrl_CartonesPU::IniciarCartonesHandler() = [&miembro](int32_t n) { miembro.push_back(n); };
    Abrir(10, 1);
    Correr(0.5); // the opening pop
    pu->CambiarNumCartones(1);
    pu->CambiarNumCartones(1);
    pu->CambiarNumPlayers(1);
    // Read before OK, while the scene is at rest, as the point where the window's centre must end
    // up.
    const engine::Vec2 destino = pu->goPosCerrar->WorldCenter();

    Tocar("ClickOk");
    EXPECT_EQ(gm->numCartones, 3);
    // Bots start at 1 and went up once, so the room is asked for 2. The card number, 1 plus two
    // steps, goes to the manager and the handler as 3.
    EXPECT_EQ(sala.pedidos, std::vector<int32_t>{2});
    EXPECT_EQ(miembro, std::vector<int32_t>{3});
    EXPECT_FALSE(pu->animator->IsEnabled());
    EXPECT_TRUE(pu->Cerrando());

    Tocar("ClickOk"); // a second tap while closing changes nothing
    EXPECT_EQ(sala.pedidos.size(), 1u);

    // The shrink and the fade are over after about half a second, yet the node stays active. The
    // motion and the final hide are separate steps.
    Correr(0.55);
    EXPECT_NEAR(pu->goVentana->scale.x, 0.0f, 1e-3f);
    EXPECT_NEAR(pu->goVentana->WorldCenter().x, destino.x, 1.0f);
    EXPECT_NEAR(pu->goVentana->WorldCenter().y, destino.y, 1.0f);
    EXPECT_NEAR(pu->goFondo->GetComponent<engine::Image>()->color.a, 0.0f, 1e-3f);
    EXPECT_TRUE(pu->GetNode().IsActiveSelf());

    Correr(0.85); // 1.4 s after OK
    EXPECT_TRUE(pu->GetNode().IsActiveSelf());
    // 0.55 + 0.85 + 0.15 = 1.55 s, so the hide is pinned between 1.40 and 1.55 s after OK.
    Correr(0.15);
    EXPECT_FALSE(pu->GetNode().IsActiveSelf());
    // The wallet is spent by the table, not by the popup.
    EXPECT_EQ(Cartones(), 10);
}

// The last choice of 2 is cut to 0 on opening and both buttons are off, so the taps change
// nothing. OK then replaces the manager's 2 with 0.
TEST_F(CartonesPUTest, OkWithAnEmptyWalletStoresZero) {
    Abrir(0, 2);
    EXPECT_EQ(pu->txtNumCartones->text, "0");
    Tocar("CartonesMas");
    Tocar("CartonesMenos");
    EXPECT_EQ(pu->numCartones, 0);
    pu->ClickOk();
    EXPECT_EQ(gm->numCartones, 0);
}

TEST_F(CartonesPUTest, WithoutABotsRoomOnlyTheCardsTakeEffect) {
    Abrir(5, 2);
    // The room is taken away after opening, so ClickOk has to skip the bots and still store the 2
    // cards it opened with.
    pu->_salaBots = nullptr;
    pu->CambiarNumPlayers(1);
    pu->ClickOk();
    EXPECT_EQ(gm->numCartones, 2);
    EXPECT_TRUE(sala.pedidos.empty());
}

} // namespace
