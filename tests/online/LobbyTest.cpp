// The lobby fed room and member snapshots by hand: rows in entry order, the start button, the
// card count chosen before the own row arrived, chats, and the ways a lobby ends.
#include "shell/ShellFixture.h"

#include "engine/CanvasGroup.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "online/Ctrl_FilaSala.h"
#include "online/Ctrl_Sala.h"
#include "online/EscenaSala.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/GameManager.h"
#include "table/OwnName.h"

#include <gtest/gtest.h>

namespace {

// The name is "N" plus the id, so a row's text can be told from its id: "host" shows as "Nhost".
Usuario Miembro(const std::string& id, int cartones = 1, bool listo = false) {
    Usuario u;
    u.idUsuario = id;
    u.nombre = "N" + id;
    u.numCartones = cartones;
    u.ready = listo;
    return u;
}

// Builds one snapshot from a list of changes, kept in the order given. numDocumentos counts the
// changes in this snapshot and not the members in the room: adding g1 and g2 after the host gives
// 2, although three rows result.
SnapshotUsuarios Cambios(std::vector<std::pair<CambioUsuario::Tipo, Usuario>> lista) {
    SnapshotUsuarios s;
    for (auto& [t, u] : lista)
        s.cambios.push_back({t, u});
    s.numDocumentos = static_cast<int32_t>(lista.size());
    return s;
}

// A room document in which only the started flag varies. The creator's id is "host", while the
// player under test is "yo".
cloud::Map Sala(bool iniciado = false) {
    return {{"id", "abc123"},       {"id_creador", "host"},     {"id_replay", "rep123"},
            {"iniciado", iniciado}, {"nombre_creador", "Host"}, {"numeros_salidos", cloud::Array{}}};
}

class LobbyTest : public shelltest::ShellTest {
protected:
    // Opens the lobby for a player of the given role, with ten cards in the wallet and a first
    // snapshot of a room not yet started. Menu and Juego2 are registered as empty scenes, so
    // leaving the lobby can be seen from the active scene's name alone.
    void Abrir(eTipo_usuario rol) {
        eng->Scenes().Register("Menu", [](engine::Scene&) {});
        eng->Scenes().Register("Juego2", [](engine::Scene&) {});
        // Runs when the scene is loaded, so gm and sala are null until then. The manager and the
        // room id are in place before the lobby is built.
        eng->Scenes().Register("Sala", [this, rol](engine::Scene& s) {
            gm = &s.Root().AddChild("GameManager").AddComponent<GameManager>();
            gm->tipoUsuario = rol;
            Ctrl_PartidaOnline::Crear(s.Root()).sIdPartidaAct = "abc123";
            sala = &ConstruirSala(s.Root());
        });
        ASSERT_TRUE(eng->Scenes().LoadScene("Sala"));
        clock->Step(2);
        // Adding the difference brings the wallet to exactly ten whatever it held: from 4 it adds
        // 6.
        gm->AddCartones(10 - gm->ObtNumCartones());
        // Set before any member snapshot, so that the row with this id can be recognised as the
        // player's own.
        Ctrl_PartidaOnline::EstablecerIdUsuario("yo");
        sala->ActualizarSala(Sala());
    }
    // The user id is set through a static call and would carry over into the next test, so it is
    // emptied here together with the room id, ahead of the fixture's own teardown.
    void TearDown() override {
        if (Ctrl_PartidaOnline::Instance)
            Ctrl_PartidaOnline::Instance->sIdPartidaAct.clear();
        Ctrl_PartidaOnline::EstablecerIdUsuario("");
        ShellTest::TearDown();
    }
    // Ids in row order; comparing the whole list checks the number of rows as well.
    std::vector<std::string> Orden() const {
        std::vector<std::string> ids;
        for (auto* f : sala->lCtrlUsuarios)
            ids.push_back(f->usuario.idUsuario);
        return ids;
    }
    GameManager* gm = nullptr;
    Ctrl_Sala* sala = nullptr;
};

TEST_F(LobbyTest, RowsFollowEntryOrderAndStartNeedsASecondPlayer) {
    Abrir(eTipo_usuario::creador);
    using T = CambioUsuario::Tipo;
    // The host alone is not enough to start: the button is off and drawn at half strength.
    sala->ActualizarUsuarios(Cambios({{T::added, Miembro("host")}}));
    EXPECT_FALSE(sala->goBotIniciar->interactable);
    EXPECT_FLOAT_EQ(sala->goBotIniciar->alpha, 0.5f);
    sala->ActualizarUsuarios(Cambios({{T::added, Miembro("g1")}, {T::added, Miembro("g2")}}));
    EXPECT_EQ(Orden(), (std::vector<std::string>{"host", "g1", "g2"}));
    EXPECT_TRUE(sala->goBotIniciar->interactable);
    EXPECT_TRUE(sala->lCtrlUsuarios[0]->EsLider());
    EXPECT_FALSE(sala->lCtrlUsuarios[1]->goReady->IsActiveSelf());
    // A modified member keeps its place: g1 is still row 1, now ready and with three cards.
    sala->ActualizarUsuarios(Cambios({{T::modified, Miembro("g1", 3, true)}}));
    EXPECT_TRUE(sala->lCtrlUsuarios[1]->goReady->IsActiveSelf());
    EXPECT_EQ(sala->lCtrlUsuarios[1]->lTxtCartones[0]->text, "3");
    // A member who enters again sorts last; one who leaves loses the row.
    sala->ActualizarUsuarios(Cambios({{T::removed, Miembro("g1")}, {T::added, Miembro("g1")}}));
    EXPECT_EQ(Orden(), (std::vector<std::string>{"host", "g2", "g1"}));
    // Back to the host alone, which shows that the button also switches off when the count falls.
    sala->ActualizarUsuarios(Cambios({{T::removed, Miembro("g1")}, {T::removed, Miembro("g2")}}));
    EXPECT_FALSE(sala->goBotIniciar->interactable);
}

TEST_F(LobbyTest, TheOwnRowSaysYouWhileNoNameIsSetAnUnnamedOtherSaysPlayer) {
    Abrir(eTipo_usuario::usuario);
    // This id matches the one set in Abrir, which makes the row the player's own; g1 has the same
    // placeholder name but another id.
    Usuario propio = Miembro("yo");
    propio.nombre = "--sinnombre";
    Usuario otro = Miembro("g1");
    otro.nombre = "--sinnombre";
    using T = CambioUsuario::Tipo;
    sala->ActualizarUsuarios(Cambios({{T::added, Miembro("host")}, {T::added, propio}, {T::added, otro}}));
    ASSERT_EQ(sala->lCtrlUsuarios.size(), 3u);
    EXPECT_EQ(sala->lCtrlUsuarios[0]->txtNombre->text, "Nhost");
    // The own-name rule (its translations are tested with the table); this fixture's texts
    // hold no translation of "You", so compare with the rule itself.
    EXPECT_EQ(sala->lCtrlUsuarios[1]->txtNombre->text, OwnDisplayName("--sinnombre"));
    // The comparison above would also hold if the rule handed the placeholder back, so that is
    // ruled out separately.
    EXPECT_NE(sala->lCtrlUsuarios[1]->txtNombre->text, "--sinnombre");
    // Only the shown text is replaced; the stored name stays as it came.
    EXPECT_EQ(sala->lCtrlUsuarios[1]->usuario.nombre, "--sinnombre");
    // Another unnamed member shows the word for a player, never the stored placeholder.
    EXPECT_EQ(sala->lCtrlUsuarios[2]->txtNombre->text, OtherDisplayName("--sinnombre"));
    EXPECT_NE(sala->lCtrlUsuarios[2]->txtNombre->text, "--sinnombre");
    EXPECT_NE(sala->lCtrlUsuarios[2]->txtNombre->text, sala->lCtrlUsuarios[1]->txtNombre->text);
    EXPECT_EQ(sala->lCtrlUsuarios[2]->usuario.nombre, "--sinnombre");
}

TEST_F(LobbyTest, ACardCountChosenBeforeTheOwnRowArrivesIsAppliedWhenItDoes) {
    Abrir(eTipo_usuario::usuario);
    sala->IniciarCartonesLocal(3);
    // With no own row yet the choice is kept as pending; 0 means that nothing waits.
    EXPECT_EQ(sala->CartonesPendientes(), 3);
    using T = CambioUsuario::Tipo;
    sala->ActualizarUsuarios(Cambios({{T::added, Miembro("host")}, {T::added, Miembro("yo", 1)}}));
    // An ASSERT, because the pointer is dereferenced from here on.
    ASSERT_EQ(Ctrl_FilaSala::usuarioLocal, sala->lCtrlUsuarios[1]);
    // The snapshot said one card; the pending three win over it and also reach the manager.
    EXPECT_EQ(Ctrl_FilaSala::usuarioLocal->numCartones, 3);
    EXPECT_EQ(Ctrl_FilaSala::usuarioLocal->lTxtCartones[1]->text, "3");
    EXPECT_EQ(gm->numCartones, 3);
    EXPECT_EQ(sala->CartonesPendientes(), 0);
    // Up to four, never more than the wallet holds.
    Ctrl_FilaSala::usuarioLocal->ClickAddCarton();
    // The first click goes from 3 to 4, and this one changes nothing.
    Ctrl_FilaSala::usuarioLocal->ClickAddCarton();
    EXPECT_EQ(Ctrl_FilaSala::usuarioLocal->numCartones, 4);
    EXPECT_FALSE(Ctrl_FilaSala::usuarioLocal->goBotAddCarton->interactable);
    // Brings the wallet down to two cards, so asking for four below gives two.
    gm->AddCartones(2 - gm->ObtNumCartones());
    Ctrl_FilaSala::usuarioLocal->IniciarCartones(4);
    EXPECT_EQ(Ctrl_FilaSala::usuarioLocal->numCartones, 2);
}

TEST_F(LobbyTest, ChatsAreHandedOnOnlyFromWhenTheRowWasAdded) {
    Abrir(eTipo_usuario::usuario);
    std::vector<int32_t> desde;
    // d is the index of the first chat not yet handed on.
    auto c = sala->chatsNuevos.Connect([&](const Usuario&, int32_t d) { desde.push_back(d); });
    using T = CambioUsuario::Tipo;
    Usuario g = Miembro("g1");
    g.lIdsChats = {3, 4};
    sala->ActualizarUsuarios(Cambios({{T::added, g}}));
    // Two chats were there when the row was added, so the third, id 5, is handed on from index 2.
    // The own row's new chat adds no entry.
    g.lIdsChats = {3, 4, 5};
    sala->ActualizarUsuarios(Cambios({{T::modified, g}}));
    Usuario yo = Miembro("yo");
    sala->ActualizarUsuarios(Cambios({{T::added, yo}}));
    yo.lIdsChats = {1};
    sala->ActualizarUsuarios(Cambios({{T::modified, yo}})); // the player's own: not shown again
    EXPECT_EQ(desde, std::vector<int32_t>{2});
}

TEST_F(LobbyTest, TheDeletedRoomShowsTheNoticeAndLeavesTwoSecondsLater) {
    Abrir(eTipo_usuario::usuario);
    // An empty optional stands for a room document that no longer exists.
    sala->ActualizarSala(std::nullopt);
    EXPECT_TRUE(sala->hoHostLeft->IsActiveSelf());
    clock->RunFor(1.5);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Sala");
    // Now 3.5 seconds after the deletion, past the two-second notice with time to spare for the
    // scene change.
    clock->RunFor(2.0);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Menu");
}

TEST_F(LobbyTest, AGuestTakesARoomNotRefreshedFor250SecondsAsLeft) {
    Abrir(eTipo_usuario::usuario);
    clock->RunFor(200.0);
    sala->ActualizarSala(Sala()); // the creator's heartbeat
    // 440 seconds since the lobby opened but 240 since the last snapshot, so the limit must count
    // from the refresh. Twelve more make 252, just over 250.
    clock->RunFor(240.0);
    EXPECT_FALSE(sala->HostLeft());
    clock->RunFor(12.0);
    EXPECT_TRUE(sala->HostLeft());
}

TEST_F(LobbyTest, AStartedRoomTakesEveryoneToTheTable) {
    Abrir(eTipo_usuario::usuario);
    sala->ActualizarSala(Sala(true));
    clock->RunFor(2.0);
    EXPECT_EQ(eng->Scenes().ActiveScene().Name(), "Juego2");
    // gm is read after the lobby scene was left, so the manager has to outlive the scene it was
    // created in.
    EXPECT_EQ(gm->tipoPartida, eTipo_partida::multi);
}

} // namespace
