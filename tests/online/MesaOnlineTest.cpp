// The table's online side fed room and member snapshots by hand: a guest's drawn list, prizes
// learnt from the room document, the raised rewards of a big room, and the host-left watch.
#include "table/MesaFixture.h"

#include "engine/Node.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "table/Ctrl_NumCarton.h"
#include "table/Ctrl_PremioDisponible.h"

#include <gtest/gtest.h>

namespace {

using mesatest::Config;

// A claim as the room document holds it under a "premio_" key; an empty map there means that
// nobody has claimed the prize.
cloud::Map Reclamo(const std::string& id, const std::string& nombre) {
    return {{"usuarioId", id}, {"usuarioNombre", nombre}};
}

// A started room with the drawn numbers, newest first, and every prize unclaimed unless premios
// says otherwise.
cloud::Map SalaCon(std::vector<int> numeros, cloud::Map premios = {}) {
    cloud::Map m{{"id", "abc123"},           {"id_creador", "host"},
                 {"id_replay", "rep123"},    {"iniciado", true},
                 {"nombre_creador", "Host"}, {"numeros_salidos", cloud::Array(numeros.begin(), numeros.end())}};
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        m[std::string("premio_") + p] = cloud::Map{};
    // Runs after the empty defaults are written, so a given claim replaces its default; the other
    // way round the claims would be wiped.
    for (auto& [k, v] : premios)
        m[k] = v;
    return m;
}

Usuario Miembro(const std::string& id) {
    Usuario u;
    u.idUsuario = id;
    u.nombre = "N" + id;
    return u;
}

class MesaOnlineTest : public mesatest::MesaTest {
protected:
    // The room id is set before the table is built. The prize indicators come after, because mesa
    // exists only once the base class has built the scene.
    void ConstruirEscena(engine::Scene& s, const Config& cfg) override {
        Ctrl_PartidaOnline& po = Ctrl_PartidaOnline::Crear(s.Root());
        po.sIdPartidaAct = "abc123";
        MesaTest::ConstruirEscena(s, cfg);
        // Relies on the prizes being numbered from 0 without gaps, with bingo as the last.
        for (int i = 0; i <= static_cast<int>(ePremio::bingo); ++i) {
            auto& ind = s.Root().AddChild("Ind" + std::to_string(i)).AddComponent<Ctrl_PremioDisponible>();
            ind.premio = static_cast<ePremio>(i);
            mesa->views.lIndicadoresPremios.push_back(&ind);
        }
    }
    void TearDown() override {
        if (Ctrl_PartidaOnline::Instance)
            Ctrl_PartidaOnline::Instance->sIdPartidaAct.clear();
        MesaTest::TearDown();
    }
    // Builds a guest's table and runs it for two seconds, which count towards the time without a
    // ball.
    void Invitado() {
        Construir({.tipo = eTipo_partida::multi, .usuario = eTipo_usuario::usuario});
        Correr(2.0);
    }
    // True if n is marked on any card of the table. Cells may be null and are skipped.
    bool Tachado(int n) const {
        for (Ctrl_Carton* c : mesa->views.lCartones)
            for (Ctrl_NumCarton* num : c->lNumCarton)
                if (num && num->numero == n && num->tachado)
                    return true;
        return false;
    }
    // Null when no indicator has the prize; the scene above makes one for each, so the tests
    // dereference the result directly.
    const Ctrl_PremioDisponible* Indicador(ePremio p) const {
        for (auto* i : mesa->views.lIndicadoresPremios)
            if (i->premio == p)
                return i;
        return nullptr;
    }
};

TEST_F(MesaOnlineTest, AGuestTakesTheRoomsListShowsOnlyTheNewestAndMarksNothingByItself) {
    Invitado();
    mesa->model.autoPlay = true; // automatic marking belongs to the drawing table
    FijarCartones();
    // A number that is on the card, so a mark would be possible; with one that is not, the check
    // for no mark would prove nothing.
    const int enCarton = mesa->views.lCartones[0]->carton.mNumeros[0][0];
    mesa->ActualizarSala(SalaCon({enCarton, 70}));
    EXPECT_EQ(mesa->model.bingo.lBolasSalidas, (std::vector<int32_t>{enCarton, 70}));
    // The list comes newest first, so its front is the number to show.
    EXPECT_EQ(mesa->model.ultimoNumOnline, enCarton);
    Correr(3.0);
    EXPECT_FALSE(Tachado(enCarton));
    auto bolas = Eventos("ball");
    ASSERT_EQ(bolas.size(), 2u);
    EXPECT_EQ(bolas[0].value("n", 0), 70); // the older one first
    EXPECT_EQ(bolas[1].value("n", 0), enCarton);
    EXPECT_EQ(gm->sIdReplay, "rep123");
    // The balls counter follows the room's list.
    EXPECT_EQ(mesa->views.numBolasText->text, "73");
    // A snapshot that changes only a prize brings no ball; an empty list changes nothing.
    mesa->ActualizarSala(SalaCon({enCarton, 70}, {{"premio_line", Reclamo("u2", "Bea")}}));
    mesa->ActualizarSala(SalaCon({}));
    EXPECT_EQ(Eventos("ball").size(), 2u);
    EXPECT_EQ(mesa->model.bingo.lBolasSalidas.size(), 2u);
}

TEST_F(MesaOnlineTest, PrizesOfOneSnapshotAreTakenAtOnceAndShownOneAfterAnother) {
    Invitado();
    mesa->AddUsuario(Miembro("u2"));
    mesa->AddUsuario(Miembro("u3"));
    mesa->ActualizarSala(
        SalaCon({5}, {{"premio_line", Reclamo("u2", "Bea")}, {"premio_column", Reclamo("u3", "Cid")}}));
    const auto& disp = mesa->model.lPremiosDisponibles;
    // Checked before any time runs: both prizes are taken while their banners still wait.
    EXPECT_EQ(std::count(disp.begin(), disp.end(), ePremio::line), 0);
    EXPECT_EQ(std::count(disp.begin(), disp.end(), ePremio::column), 0);
    // The winner is kept as the user id, not as the name in the claim.
    EXPECT_EQ(Indicador(ePremio::line)->sGanador, "u2");
    EXPECT_EQ(Indicador(ePremio::column)->sGanador, "u3");
    // The lists follow the order in which members were added: u2 is 0 and u3 is 1.
    EXPECT_EQ(mesa->lListasPremios[0], std::vector<ePremio>{ePremio::line});
    EXPECT_EQ(mesa->lListasPremios[1], std::vector<ePremio>{ePremio::column});
    // Long enough for the second banner, which comes 3.5 seconds after the first.
    Correr(4.0);
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0].value("prize", ""), "line");
    EXPECT_EQ(banners[1].value("prize", ""), "column");
    EXPECT_NEAR(banners[1].value("t", 0.0) - banners[0].value("t", 0.0), 3.5, 0.1);
    // Later snapshots still carrying the claims change nothing.
    mesa->ActualizarSala(SalaCon({5}, {{"premio_line", Reclamo("u9", "X")}}));
    Correr(4.0);
    // u9's claim on a prize already won is ignored: there are still two prize events, and u2 keeps
    // the line.
    EXPECT_EQ(Eventos("prize").size(), 2u);
    EXPECT_EQ(mesa->lListasPremios[0].size(), 1u);
}

TEST_F(MesaOnlineTest, TheBingoClaimEndsTheGameOnEveryTable) {
    Invitado();
    mesa->ActualizarSala(
        SalaCon({5}, {{"premio_outline", Reclamo("u2", "Bea")}, {"premio_bingo", Reclamo("u3", "Cid")}}));
    // Eight seconds leave room for both banners at the spacing of 3.5. The game ends with the
    // outline shown first, although both claims came in one snapshot.
    EXPECT_TRUE(CorrerHasta([&] { return mesa->model.terminado; }, 8.0));
    auto banners = Eventos("banner");
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0].value("prize", ""), "outline");
}

TEST_F(MesaOnlineTest, ARoomOfEightRaisesTheCardRewardsForGood) {
    Invitado();
    // A copy, to compare with after the call that must change nothing.
    const auto propias = mesa->model.aPremiosCartones;
    mesa->ActualizarCartonesPremios(7);
    EXPECT_EQ(mesa->model.aPremiosCartones, propias);
    mesa->ActualizarCartonesPremios(8);
    EXPECT_EQ(mesa->model.aPremiosCartones, (std::array<int32_t, 6>{2, 2, 2, 2, 3, 5}));
    // The room shrinking to three does not take the raised rewards back.
    mesa->ActualizarCartonesPremios(3);
    EXPECT_EQ(mesa->model.aPremiosCartones, (std::array<int32_t, 6>{2, 2, 2, 2, 3, 5}));
}

TEST_F(MesaOnlineTest, MembersKeepOneRowEachAndNewChatsAreHandedOnFromWhereTheyStood) {
    Invitado();
    std::vector<std::pair<std::string, int32_t>> chats;
    auto c =
        mesa->chatsNuevos.Connect([&](const Usuario& u, int32_t desde) { chats.emplace_back(u.idUsuario, desde); });
    Usuario u = Miembro("u2");
    u.lIdsChats = {1, 2}; // sent before this table saw the member: not replayed
    mesa->AddUsuario(u);
    // The same member added twice keeps one row.
    mesa->AddUsuario(u);
    EXPECT_EQ(mesa->lUsuariosMultiplayer.size(), 1u);
    // Two chats were known, so the new id 7 stands at index 2, and that is the position handed on.
    u.lIdsChats = {1, 2, 7};
    mesa->ActualizarUsuario(u);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].second, 2);
    // The same list again brings nothing, so the remembered position must have moved past the
    // third chat.
    mesa->ActualizarUsuario(u);
    EXPECT_EQ(chats.size(), 1u);
}

TEST_F(MesaOnlineTest, AGuestWithoutANewBallFor45SecondsTakesTheHostAsGone) {
    Invitado();
    ASSERT_NE(mesa->views.hoHostLeft, nullptr);
    Correr(30.0);
    mesa->ActualizarSala(SalaCon({12}));
    // 72 seconds since the table was built but 40 since the ball, so the ball must have restarted
    // the count. Six more make 46, over the limit of 45.
    Correr(40.0);
    EXPECT_FALSE(mesa->views.hoHostLeft->IsActiveSelf()) << "a ball 40 s ago is still in time";
    EXPECT_TRUE(Eventos("host_left").empty());
    Correr(6.0);
    EXPECT_TRUE(mesa->views.hoHostLeft->IsActiveSelf());
    auto h = Eventos("host_left");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].value("reason", ""), "no ball");
    // The notice stays up for a moment; the table is left within three seconds of it.
    EXPECT_TRUE(CorrerHasta([&] { return !Eventos("leave_table").empty(); }, 3.0));
}

TEST_F(MesaOnlineTest, TheCreatorDrawsAndNeverWatchesForItself) {
    Construir({.tipo = eTipo_partida::multi, .usuario = eTipo_usuario::creador});
    // Longer than the 45 seconds after which a guest gives up.
    Correr(60.0);
    EXPECT_TRUE(Eventos("host_left").empty());
    // No snapshot is fed in this test, so these balls come from the creator's own draw.
    EXPECT_FALSE(Eventos("ball").empty());
}

} // namespace
