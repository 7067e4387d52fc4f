// The room access object against a real bingo-cloud on a loopback port: creation only where no
// room exists, the join check, playing again, leaving, the claim; and the records read from
// documents, with their checks.
#include "cloud/client/LiveServer.h"
#include "shell/ShellFixture.h"

#include "cloud/client/Client.h"
#include "engine/MainThread.h"
#include "engine/Node.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "shell/GameManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Drives the room object Ctrl_PartidaOnline through its static calls against a live server, with
// two clients signed in anonymously: one is the player under test, the other owns foreign rooms
// and reads back what the server holds. Answers arrive in callbacks, so the fixture's helpers step
// the engine clock until a callback has filled a local, then return its value. The tests for
// records and codes need no server: they start from a valid document or a typed text and vary it.
// Client, user id and forced codes are static state, set or cleared around each room test.
cloud::Map SalaValida() {
    return {{"id", "abc123"},    {"id_creador", "yo"},      {"id_replay", "zz9911"},
            {"iniciado", false}, {"nombre_creador", "Ana"}, {"numeros_salidos", cloud::Array{5, 75, 1}}};
}

// The chat list is stored under the key chat and read into lIdsChats. The values here are the ones
// the test of a valid document expects, so change both together.
cloud::Map UsuarioValido() {
    return {{"nombre", "Ana"},           {"avance", 0},       {"nivel", 3},
            {"numCartones", 2},          {"idUsuario", "yo"}, {"ready", true},
            {"chat", cloud::Array{1, 4}}};
}

TEST(RoomRecords, ReadsEveryFieldOfAValidDocument) {
    auto s = Sala::Desde(SalaValida());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "abc123");
    EXPECT_EQ(s->numeros_salidos, (std::vector<int32_t>{5, 75, 1}));
    auto u = Usuario::Desde(UsuarioValido());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->numCartones, 2);
    EXPECT_EQ(u->lIdsChats, (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(u->chatsPublicados, 0);
    EXPECT_TRUE(u->ready);
}

TEST(RoomRecords, RefusesDocumentsThatDoNotFitTheRecord) {
    // 2147483648, one above the largest int32_t. The sum is done in 64 bits because it would
    // overflow in 32. The row with -grande - 2 gives -2147483650, two below the smallest int32_t.
    const int64_t grande = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    struct Caso {
        const char* campo;
        cloud::Value valor; // null: the field is missing
    };
    // Numbers drawn must lie from 1 to 75: the valid document holds both ends, while 0 and 76 here
    // fall just outside. One bad element refuses the whole list, as the 3 beside the 0 shows.
    const Caso salas[] = {
        {"id", {}},
        {"id", 7},
        {"iniciado", "no"},
        {"numeros_salidos", "1,2"},
        {"numeros_salidos", cloud::Array{3, 0}},
        {"numeros_salidos", cloud::Array{76}},
        {"numeros_salidos", cloud::Array{cloud::Value(grande)}},
        {"numeros_salidos", cloud::Array{2.5}},
    };
    for (const Caso& c : salas) {
        // A fresh valid map for each row, so the field under test is the only thing wrong and the
        // refusal can come from nothing else.
        cloud::Map m = SalaValida();
        if (c.valor.IsNull())
            m.erase(c.campo);
        else
            m[c.campo] = c.valor;
        EXPECT_FALSE(Sala::Desde(m)) << c.campo;
    }
    // Types are not converted into one another: the text "3" is no number, the number 1 is no
    // boolean, and 1.5 is refused rather than cut to 1.
    const Caso usuarios[] = {
        {"nombre", {}},
        {"nivel", cloud::Value(grande)},
        {"nivel", cloud::Value(-grande - 2)},
        {"numCartones", "3"},
        {"numCartones", 1.5},
        {"ready", 1},
        {"chat", cloud::Array{cloud::Value(grande)}},
        {"idUsuario", {}},
    };
    for (const Caso& c : usuarios) {
        cloud::Map m = UsuarioValido();
        if (c.valor.IsNull())
            m.erase(c.campo);
        else
            m[c.campo] = c.valor;
        EXPECT_FALSE(Usuario::Desde(m)) << c.campo;
    }
    // A whole number stored as a 64-bit integer or a double reads as that number.
    cloud::Map m = UsuarioValido();
    m["numCartones"] = cloud::Value(int64_t{3});
    m["nivel"] = 4.0;
    auto u = Usuario::Desde(m);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->numCartones, 3);
    EXPECT_EQ(u->nivel, 4);
}

TEST(RoomCodes, TypedAndLinkedCodesAreTrimmedLowerCasedAndChecked) {
    // Blanks, tabs and line breaks are dropped at the ends only; a space inside a code, as in "ab
    // c12" below, refuses it.
    const std::pair<const char*, const char*> buenos[] = {
        {"abc123", "abc123"}, {"  ABC123\n", "abc123"}, {"\tzZ0099 ", "zz0099"}};
    for (const auto& [entrada, salida] : buenos)
        EXPECT_EQ(Ctrl_PartidaOnline::NormalizarCodigo(entrada), std::optional<std::string>(salida)) << entrada;
    // The lengths 5 and 7 fail on either side of six. Entries such as "../abc", "abc/12" and
    // "a.b.c1" have exactly six characters, so only the character check can refuse them; a slash
    // let through would change the document path built from the code.
    for (const char* malo :
         {"", "abc12", "abc1234", "ab c12", "../abc", "abc/12", "abc12\xC3\xB1", "abc_12", "a.b.c1", "abc12%"})
        EXPECT_FALSE(Ctrl_PartidaOnline::NormalizarCodigo(malo)) << malo;
    // A drawn code must come back unchanged, so that the room is stored under the same code that a
    // player types or follows.
    const std::string r = Ctrl_PartidaOnline::ObtIdRandom(6);
    EXPECT_EQ(Ctrl_PartidaOnline::NormalizarCodigo(r), std::optional<std::string>(r));
}

// Fixture with the server, both clients and a small scene holding the GameManager and the room
// object. Anything it puts into static state has to be taken out again in TearDown, or the next
// test would start with it.
class RoomsTest : public shelltest::ShellTest {
protected:
    // The order matters: the clients need the server's address, the static user id needs the
    // finished sign-in, and the room object is created once client and id are in place.
    void SetUp() override {
        ShellTest::SetUp();
        server = std::make_unique<cloud::test::LiveServer>(root / "srv");
        server->Start();
        client = Cliente(root / "yo");
        otro = Cliente(root / "otro");
        idYo = Entrar(*client);
        idOtro = Entrar(*otro);
        Ctrl_PartidaOnline::EstablecerCliente(client.get());
        Ctrl_PartidaOnline::EstablecerIdUsuario(idYo);
        engine::Node& raiz = eng->Scenes().ActiveScene().Root();
        gm = &raiz.AddChild("GameManager").AddComponent<GameManager>();
        po = &Ctrl_PartidaOnline::Crear(raiz);
        clock->Step(1);
    }
    // Forced codes are static and would otherwise be drawn by a later test. The static client
    // pointer is cleared while the client still exists, and the clients go before the server they
    // are connected to.
    void TearDown() override {
        Ctrl_PartidaOnline::ForzarCodigos({});
        if (po)
            po->sIdPartidaAct.clear(); // the server goes with the test: nothing to leave
        Ctrl_PartidaOnline::EstablecerCliente(nullptr);
        Ctrl_PartidaOnline::EstablecerIdUsuario("");
        ShellTest::TearDown();
        client.reset();
        otro.reset();
        server.reset();
    }

    std::unique_ptr<cloud::Client> Cliente(const fs::path& dir) {
        cloud::ClientOptions o;
        o.url = server->Url();
        o.dataDir = dir;
        // Callbacks are handed to the engine's main thread queue, which is why the tests can fill
        // plain locals from them without a lock.
        o.post = [](std::function<void()> fn) { engine::MainThread::Post(std::move(fn)); };
        return std::make_unique<cloud::Client>(std::move(o));
    }
    // Waits for the online state as well as the id, since the tests go on to write to the server.
    // A failed sign-in gives "?" in place of an id.
    std::string Entrar(cloud::Client& c) {
        std::string id;
        c.SignInAnonymously([&](cloud::Result<std::string> r) { id = r.Ok() ? r.Value() : "?"; });
        EXPECT_TRUE(Hasta([&] { return !id.empty() && c.GetConnectionState() == cloud::ConnectionState::Online; }));
        return id;
    }
    // The limit is measured in real time because the server answers in real time, while the engine
    // clock moves only by the steps taken here. A frame is stepped before each check, so the
    // condition is never tested on a stale frame; false means the time ran out.
    bool Hasta(const std::function<bool()>& pred, double segundos = 15) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
        while (std::chrono::steady_clock::now() < fin) {
            clock->Step(1);
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    /// The document as the server holds it now (read through the other player's client).
    cloud::Document Leer(const std::string& ruta) {
        // Empty means no answer yet. A failed read stores a default document, so it ends the wait
        // instead of using up the whole limit.
        std::optional<cloud::Document> doc;
        otro->Get(ruta, [&](cloud::Result<cloud::DocumentSnapshot> r) { doc = r.Ok() ? r->doc : cloud::Document{}; });
        EXPECT_TRUE(Hasta([&] { return doc.has_value(); }));
        return doc.value_or(cloud::Document{});
    }
    /// Whether the document is on the server within the usual wait (a write on its way lands).
    bool Aparece(const std::string& ruta) {
        return Hasta([&] { return Leer(ruta).exists; });
    }
    /// Whether the document is gone from the server within a few seconds.
    bool Desaparece(const std::string& ruta) {
        // Needs no clock step or pause of its own, because each Leer steps the clock while it
        // waits for its answer.
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < fin)
            if (!Leer(ruta).exists)
                return true;
        return false;
    }
    // An empty code lets the room object draw one; a given code is fixed. The second wait's result
    // is ignored on purpose, since with the server stopped a queue that does not drain is no
    // failure of the creation itself. No answer counts as fallo.
    eResultadoCreacion Crear(const std::string& codigo = {}) {
        std::optional<eResultadoCreacion> r;
        Ctrl_PartidaOnline::IntentarBorrarPartidasAnteriores(codigo, [&](eResultadoCreacion x) { r = x; });
        EXPECT_TRUE(Hasta([&] { return r.has_value(); }));
        // The member document follows the room; let it land.
        Hasta([&] { return client->PendingWrites() == 0; }, 5);
        return r.value_or(eResultadoCreacion::fallo);
    }
    // Writes the room directly through the second client, so the player under test meets a code
    // that is taken by another creator. The ASSERT leaves only this helper on failure, not the
    // calling test.
    void SalaDelOtro(const std::string& codigo) {
        cloud::Map sala = SalaValida();
        sala["id"] = codigo;
        sala["id_creador"] = idOtro;
        bool hecho = false;
        otro->Set("salas/" + codigo, sala, cloud::SetMode::Merge, [&](cloud::Status s) {
            EXPECT_TRUE(s.Ok()) << s.Err().message;
            hecho = true;
        });
        ASSERT_TRUE(Hasta([&] { return hecho; }));
    }
    // No answer also returns fallo, but the EXPECT marks that case, so a test expecting fallo
    // cannot pass on a mere timeout.
    eResultadoPremio Reclamar(const std::string& premio) {
        std::optional<eResultadoPremio> r;
        Ctrl_PartidaOnline::TransaccionPremio(premio, [&](eResultadoPremio x) { r = x; });
        EXPECT_TRUE(Hasta([&] { return r.has_value(); }));
        return r.value_or(eResultadoPremio::fallo);
    }

    std::unique_ptr<cloud::test::LiveServer> server;
    // client is the player under test, the one handed to Ctrl_PartidaOnline; otro is the other
    // player and the observer.
    std::unique_ptr<cloud::Client> client, otro;
    std::string idYo, idOtro;
    GameManager* gm = nullptr;
    Ctrl_PartidaOnline* po = nullptr;
};

TEST_F(RoomsTest, ANewRoomHoldsEveryFieldAndTheCreatorIsItsFirstMember) {
    // Start from the guest role, so the change to creador below can only come from the creation.
    gm->tipoUsuario = eTipo_usuario::usuario;
    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    const std::string codigo = po->sIdPartidaAct;
    ASSERT_TRUE(Ctrl_PartidaOnline::NormalizarCodigo(codigo));
    EXPECT_EQ(gm->tipoUsuario, eTipo_usuario::creador);
    const cloud::Document sala = Leer("salas/" + codigo);
    ASSERT_TRUE(sala.exists);
    auto s = Sala::Desde(sala.fields);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->iniciado);
    EXPECT_TRUE(s->numeros_salidos.empty());
    EXPECT_EQ(s->id_creador, idYo);
    EXPECT_TRUE(Ctrl_PartidaOnline::NormalizarCodigo(s->id_replay));
    // An empty map stands for a prize not yet claimed; a claim fills it with the winner's
    // usuarioId.
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"}) {
        auto it = sala.fields.find(std::string("premio_") + p);
        ASSERT_NE(it, sala.fields.end()) << p;
        EXPECT_TRUE(it->second.IsMap() && it->second.AsMap().empty()) << p;
    }
    EXPECT_EQ(sala.fields.count("premio_custom_bingo"), 0u);
    // The member document is written once the room exists; under load it may still be on its way.
    ASSERT_TRUE(Aparece("salas/" + codigo + "/usuarios/" + idYo));
    auto miembro = Usuario::Desde(Leer("salas/" + codigo + "/usuarios/" + idYo).fields);
    ASSERT_TRUE(miembro);
    EXPECT_FALSE(miembro->ready);
    EXPECT_TRUE(miembro->lIdsChats.empty());
}

TEST_F(RoomsTest, ATakenCodeIsDrawnAgainAndTheOtherRoomIsLeftAsItWas) {
    SalaDelOtro("aaaaaa");
    // Taken before the creation, so that version and fields can be compared once the code has
    // collided.
    const cloud::Document antes = Leer("salas/aaaaaa");
    // Forced codes are drawn in this order: aaaaaa meets the other player's room, and the second
    // draw, bbbbbb, is free.
    Ctrl_PartidaOnline::ForzarCodigos({"aaaaaa", "bbbbbb"});
    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    EXPECT_EQ(po->sIdPartidaAct, "bbbbbb");
    const cloud::Document despues = Leer("salas/aaaaaa");
    EXPECT_EQ(despues.version, antes.version);
    EXPECT_EQ(despues.fields, antes.fields);
    EXPECT_FALSE(Leer("salas/aaaaaa/usuarios/" + idYo).exists);
    EXPECT_TRUE(Leer("salas/bbbbbb").exists);
}

TEST_F(RoomsTest, AFixedCodeThatIsTakenCreatesNothingAndChangesNoState) {
    SalaDelOtro("cccccc");
    gm->tipoUsuario = eTipo_usuario::usuario;
    // A fixed code is not drawn again when it is taken, unlike a random one: the caller gets
    // ocupada and decides what to do.
    EXPECT_EQ(Crear("cccccc"), eResultadoCreacion::ocupada);
    EXPECT_TRUE(po->sIdPartidaAct.empty());
    EXPECT_EQ(gm->tipoUsuario, eTipo_usuario::usuario);
}

TEST_F(RoomsTest, CreatingAgainDeletesTheEarlierRoomFirstButNotItsMembers) {
    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    const std::string primero = po->sIdPartidaAct;
    po->sIdPartidaAct.clear(); // as after a lost connection: the room was never left
    // With the id cleared above, the earlier room cannot be found through sIdPartidaAct, yet it
    // must still be deleted.
    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    EXPECT_NE(po->sIdPartidaAct, primero);
    EXPECT_FALSE(Leer("salas/" + primero).exists);
    // The member documents of a deleted room stay (the cloud's clean-up removes them).
    EXPECT_TRUE(Leer("salas/" + primero + "/usuarios/" + idYo).exists);
}

TEST_F(RoomsTest, AFailedCreationSaysSoAndStaysInNoRoom) {
    std::vector<std::string> avisos;
    auto c = Ctrl_PartidaOnline::Aviso().Connect([&](const std::string& a) { avisos.push_back(a); });
    server->Stop();
    // Wait until the client has noticed the loss; otherwise the creation could begin while it
    // still counts as online.
    ASSERT_TRUE(Hasta([&] { return client->GetConnectionState() != cloud::ConnectionState::Online; }));
    EXPECT_EQ(Crear(), eResultadoCreacion::fallo);
    EXPECT_TRUE(po->sIdPartidaAct.empty());
    // Exactly one notice, so a failure is not reported to the player twice.
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("could not be created"), std::string::npos);
}

TEST_F(RoomsTest, TheJoinCheckSetsRoleAndCodeOnlyForARoomThatExists) {
    SalaDelOtro("dddddd");
    gm->tipoUsuario = eTipo_usuario::creador;
    // The first code is well formed but has no room; the other two have five characters and fail
    // the code check. All three answer 0 and leave role and id alone.
    for (const char* codigo : {"eeeeee", "../dd", "DDDDD"}) {
        std::optional<int32_t> estado;
        Ctrl_PartidaOnline::ComprobarSala(codigo, [&](int32_t e) { estado = e; });
        ASSERT_TRUE(Hasta([&] { return estado.has_value(); })) << codigo;
        EXPECT_EQ(*estado, 0) << codigo;
        EXPECT_TRUE(po->sIdPartidaAct.empty());
        EXPECT_EQ(gm->tipoUsuario, eTipo_usuario::creador);
    }
    std::optional<int32_t> estado;
    // Normalised to dddddd before the lookup, and stored in that form.
    Ctrl_PartidaOnline::ComprobarSala(" DDDDDD ", [&](int32_t e) { estado = e; });
    ASSERT_TRUE(Hasta([&] { return estado.has_value(); }));
    EXPECT_EQ(*estado, 1);
    EXPECT_EQ(po->sIdPartidaAct, "dddddd");
    EXPECT_EQ(gm->tipoUsuario, eTipo_usuario::usuario);
}

TEST_F(RoomsTest, PlayingAgainCreatesTheRoomUnderTheReplayCodeOrJoinsIt) {
    std::optional<eResultadoCreacion> r;
    Ctrl_PartidaOnline::JugarOtraVez("ffffff", [&](eResultadoCreacion x) { r = x; });
    ASSERT_TRUE(Hasta([&] { return r.has_value(); }));
    EXPECT_EQ(*r, eResultadoCreacion::creada);
    EXPECT_EQ(po->sIdPartidaAct, "ffffff");
    EXPECT_EQ(Sala::Desde(Leer("salas/ffffff").fields)->id_creador, idYo);

    po->sIdPartidaAct.clear();
    SalaDelOtro("gggggg");
    // Without the reset the next wait would end at once on the first answer.
    r.reset();
    Ctrl_PartidaOnline::JugarOtraVez("gggggg", [&](eResultadoCreacion x) { r = x; });
    ASSERT_TRUE(Hasta([&] { return r.has_value(); }));
    // Here ocupada means the player has joined: id and guest role are set, while a creation with a
    // fixed code that is taken changes neither.
    EXPECT_EQ(*r, eResultadoCreacion::ocupada);
    EXPECT_EQ(po->sIdPartidaAct, "gggggg");
    EXPECT_EQ(gm->tipoUsuario, eTipo_usuario::usuario);
    EXPECT_EQ(Sala::Desde(Leer("salas/gggggg").fields)->id_creador, idOtro);
}

TEST_F(RoomsTest, AGuestLeavesOnlyItsMemberDocumentAndTheCreatorTheRoomToo) {
    SalaDelOtro("hhhhhh");
    // Puts the player in the room by hand, without the join check, so the test covers only the
    // member document and leaving.
    po->sIdPartidaAct = "hhhhhh";
    gm->tipoUsuario = eTipo_usuario::usuario;
    bool escrito = false;
    Ctrl_PartidaOnline::AddUsuarioSala([&](bool ok) { escrito = ok; });
    ASSERT_TRUE(Hasta([&] { return escrito; }));
    // The id is cleared at once, but the deletion reaches the server later, hence the wait below.
    Ctrl_PartidaOnline::SalirPartida();
    EXPECT_TRUE(po->sIdPartidaAct.empty());
    EXPECT_TRUE(Desaparece("salas/hhhhhh/usuarios/" + idYo));
    EXPECT_TRUE(Leer("salas/hhhhhh").exists);

    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    // Copied first, because leaving clears the id that the paths below need.
    const std::string mia = po->sIdPartidaAct;
    Ctrl_PartidaOnline::SalirPartida();
    EXPECT_TRUE(Desaparece("salas/" + mia));
    // Read once, without a wait: the member document must already be gone when the room is.
    EXPECT_TRUE(Leer("salas/" + mia + "/usuarios/" + idYo).exists == false);
    // Leaving again sends nothing.
    Ctrl_PartidaOnline::SalirPartida();
    EXPECT_EQ(client->PendingWrites(), 0u);
}

TEST_F(RoomsTest, AClaimIsWonOnceThenTakenAndFailsWithoutTheRoom) {
    ASSERT_EQ(Crear(), eResultadoCreacion::creada);
    EXPECT_EQ(Reclamar("line"), eResultadoPremio::ganado);
    // The same player claims again and still gets tomado, so a repeated claim cannot pay twice.
    EXPECT_EQ(Reclamar("line"), eResultadoPremio::tomado);
    const cloud::Document sala = Leer("salas/" + po->sIdPartidaAct);
    const cloud::Map& reclamo = sala.fields.at("premio_line").AsMap();
    EXPECT_EQ(reclamo.at("usuarioId").AsString(), idYo);
    EXPECT_TRUE(sala.fields.at("premio_column").AsMap().empty());
    // Deleting the room keeps sIdPartidaAct, so the next claim still names a room, one that no
    // longer exists.
    Ctrl_PartidaOnline::BorrarSala();
    ASSERT_TRUE(Desaparece("salas/" + po->sIdPartidaAct));
    EXPECT_EQ(Reclamar("column"), eResultadoPremio::fallo);
}

} // namespace
