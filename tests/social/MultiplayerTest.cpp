// The multiplayer panel against a real bingo-cloud on a loopback port: codes typed on the
// on-screen keyboard, wrong codes, and the friends' open rooms.

#include "SalaFixture.h"

#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "engine/TextInput.h"
#include "online/Ctrl_AmigoJugando.h"
#include "online/Ctrl_Multiplayer.h"
#include "online/PanelMultiplayer.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/GameManager.h"
#include "social/Amigos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Tests vary only what they check: iniciado decides whether a friend's room is listed, and nombre
// and nivel are what its entry shows.
cloud::Map SalaAbierta(const std::string& codigo, const std::string& creador, const std::string& nombre, int64_t nivel,
                       bool iniciado) {
    // The fields the panel and the join check read.
    return cloud::Map{{"id", codigo},
                      {"id_creador", creador},
                      {"nombre_creador", nombre},
                      {"nivel_creador", nivel},
                      {"iniciado", iniciado}};
}

class MultiplayerTest : public socialtest::SalaTest {
protected:
    void SetUp() override {
        SalaTest::SetUp();
        // The panel reports its closing through this callback, and cierres lets a test see that it
        // came exactly once.
        panel = &ConstruirPanelMultiplayer(Raiz(), [this] { ++cierres; });
        clock->Step(1);
    }

    // Switching the panel off and on makes it open anew even when it was already active. The
    // friends test needs this to load the list again after adding ids.
    void Abrir() {
        panel->GetNode().SetActive(false);
        panel->GetNode().SetActive(true);
        clock->Step(1);
    }
    // Taps the real key nodes one by one, with a frame after each. A failed ASSERT in a helper
    // leaves only the helper, so the test itself goes on to its next line.
    void Teclear(const std::string& teclas) {
        for (char c : teclas) {
            engine::Node* tecla = panel->GetNode().Find(std::string("Codigo/Tecla_") + c);
            ASSERT_NE(tecla, nullptr) << c;
            engine::Input::Click(*tecla);
            clock->Step(1);
        }
    }
    void Pulsar(const std::string& ruta) {
        engine::Node* n = panel->GetNode().Find(ruta);
        ASSERT_NE(n, nullptr) << ruta;
        engine::Input::Click(*n);
        clock->Step(1);
    }
    // The message node may be unset, and that counts as hidden.
    bool MensajeVisible() const { return panel->goNoId && panel->goNoId->IsActiveSelf(); }

    Ctrl_Multiplayer* panel = nullptr;
    int cierres = 0;
};

TEST_F(MultiplayerTest, ACodeTypedOnTheKeyboardJoinsTheRoomAndOpensTheLobby) {
    std::string anfitrion;
    cloud::Client& otro = Otro(anfitrion);
    Escribir(otro, "salas/ab12cd", SalaAbierta("ab12cd", anfitrion, "Ana", 3, false));
    Abrir();
    // The field goes from "ab12cx" to "ab12c" with the erase key, then to "ab12cd", so a wrong
    // last letter is corrected as a player would do it.
    Teclear("ab12cx");
    Pulsar("Codigo/Tecla_Borrar");
    Teclear("d");
    EXPECT_EQ(panel->txtInputIdSala->text, "ab12cd");
    Pulsar("Codigo/Unirse");
    // Joining needs answers from the cloud, so the scene is awaited instead of checked in the next
    // frame.
    ASSERT_TRUE(Hasta([&] { return Escena() == "Sala"; }));
    EXPECT_EQ(Ctrl_PartidaOnline::Instance->sIdPartidaAct, "ab12cd");
    EXPECT_EQ(GameManager::Instance->tipoUsuario, eTipo_usuario::usuario);
}

TEST_F(MultiplayerTest, TheKeyboardsUpperCaseAndBlanksAreFixedBeforeTheCheck) {
    std::string anfitrion;
    cloud::Client& otro = Otro(anfitrion);
    Escribir(otro, "salas/k2x9q0", SalaAbierta("k2x9q0", anfitrion, "Ana", 3, false));
    Abrir();
    panel->txtInputIdSala->SetText(" K2X9Q0 ");
    panel->ClickUnirseBoton();
    // The field itself is rewritten at the tap, before any answer arrives, so the player sees the
    // code that is looked up.
    EXPECT_EQ(panel->txtInputIdSala->text, "k2x9q0");
    ASSERT_TRUE(Hasta([&] { return Escena() == "Sala"; }));
    EXPECT_EQ(Ctrl_PartidaOnline::Instance->sIdPartidaAct, "k2x9q0");
}

TEST_F(MultiplayerTest, WrongCodesShowTheMessageForTwoSecondsAndLeaveNoState) {
    Abrir();
    // The first is too short, and the next two hold characters that a code may not have. "zz99zz"
    // is well formed but no such room exists, so its refusal has to come from the cloud; hence the
    // wait for the message.
    for (const char* codigo : {"ab12c", "../abc", "ab%2Fcd", "zz99zz"}) {
        panel->txtInputIdSala->SetText(codigo);
        panel->ClickUnirseBoton();
        ASSERT_TRUE(Hasta([&] { return MensajeVisible(); })) << codigo;
        EXPECT_FALSE(panel->txtError->text.empty());
        EXPECT_EQ(Escena(), "Menu") << codigo;
        EXPECT_TRUE(Ctrl_PartidaOnline::Instance->sIdPartidaAct.empty()) << codigo;
        // Waiting just past the limit also hides the message before the next code, which could
        // otherwise pass on the sight of the old one.
        clock->RunFor(Ctrl_Multiplayer::kTiempoError + 0.1);
        EXPECT_FALSE(MensajeVisible()) << codigo;
    }
}

TEST_F(MultiplayerTest, FriendsOpenRoomsAreListedWithTheirCreatorsAndJoinOnATap) {
    std::string amiga;
    cloud::Client& otro = Otro(amiga);
    Escribir(otro, "salas/ana001", SalaAbierta("ana001", amiga, "Ana", 7, false));
    std::string amigo;
    cloud::Client& tercero = Otro(amigo);
    // Leo's room has already started. Both creators become friends below, so iniciado is the only
    // reason for it to be left out.
    Escribir(tercero, "salas/leo001", SalaAbierta("leo001", amigo, "Leo", 2, true));
    Abrir();
    // Both rooms exist by now, yet the panel says there are no friends: rooms of strangers are not
    // offered.
    ASSERT_TRUE(Hasta([&] { return panel->goNoFriends->IsActiveSelf(); })) << "no friends yet";
    EXPECT_TRUE(panel->lPartidas.empty());

    ASSERT_TRUE(Amigos::AddIdAmigo(amiga));
    ASSERT_TRUE(Amigos::AddIdAmigo(amigo));
    Abrir();
    ASSERT_TRUE(Hasta([&] { return panel->lPartidas.size() == 1; }));
    // The wait above ends at the first entry; two more frames let a wrong second one show up.
    clock->Step(2);
    ASSERT_EQ(panel->lPartidas.size(), 1u) << "the started room is not listed";
    Ctrl_AmigoJugando* entrada = panel->lPartidas.front();
    EXPECT_EQ(entrada->txtNombre->text, "Ana");
    EXPECT_EQ(entrada->txtNivel->text, "7");
    EXPECT_FALSE(panel->goNoFriends->IsActiveSelf());
    // The tap goes to the entry's own button, so the code comes from the listed room and nothing
    // is typed.
    engine::Node* entrar = entrada->GetNode().FindChild("Entrar");
    ASSERT_NE(entrar, nullptr);
    engine::Input::Click(*entrar);
    ASSERT_TRUE(Hasta([&] { return Escena() == "Sala"; }));
    EXPECT_EQ(Ctrl_PartidaOnline::Instance->sIdPartidaAct, "ana001");
}

TEST_F(MultiplayerTest, AFullRoomIsSaidSoInThePanelAndLeavesNoCurrentRoom) {
    std::string anfitrion;
    cloud::Client& otro = Otro(anfitrion);
    Escribir(otro, "salas/full00", SalaAbierta("full00", anfitrion, "Ana", 3, false));
    // Fills the room to its limit with separate players, each writing its own member document.
    // This device would be one too many.
    for (std::size_t i = 0; i < Ctrl_Multiplayer::kMaxJugadores; ++i) {
        std::string id;
        cloud::Client& jugador = Otro(id);
        Escribir(jugador, "salas/full00/usuarios/" + id, cloud::Map{{"idUsuario", id}, {"nombre", "p"}});
    }
    Abrir();
    panel->txtInputIdSala->SetText("full00");
    panel->ClickUnirseBoton();
    ASSERT_TRUE(Hasta([&] { return MensajeVisible(); }));
    // The exact text matters here, because a wrong code raises the same message node with other
    // words.
    EXPECT_EQ(panel->txtError->text, gm->ObtTraduccion("sala_llena"));
    EXPECT_EQ(Escena(), "Menu");
    EXPECT_TRUE(Ctrl_PartidaOnline::Instance->sIdPartidaAct.empty());
}

TEST_F(MultiplayerTest, TheBackKeyClosesThePanel) {
    Abrir();
    clock->Step(1);
    // The key is handed to the input and takes effect by the next frame, so the count is read
    // after a step.
    eng->GetInput().BackKey();
    clock->Step(1);
    EXPECT_EQ(cierres, 1);
}

} // namespace
