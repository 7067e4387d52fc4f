// Quick chat against a real bingo-cloud: the own bubble and the write, the 4 s lock, other
// players' chats in the lobby and at the table, phrase numbers outside the set, and solo games.

#include "SalaFixture.h"

#include "engine/Button.h"
#include "engine/CanvasGroup.h"
#include "engine/Node.h"
#include "online/Ctrl_Chat.h"
#include "online/PanelChat.h"

#include <vector>

namespace {

// Builds a whole member document. Tests write it again in full with a longer or shorter chat list,
// which is how another player's chat reaches this device.
cloud::Map Miembro(const std::string& id, std::vector<int64_t> chat, bool ready = false) {
    cloud::Array lista(chat.begin(), chat.end());
    return cloud::Map{{"nombre", "m"},   {"avance", 0},    {"nivel", 4},    {"numCartones", 1},
                      {"idUsuario", id}, {"ready", ready}, {"chat", lista}, {"momento_union", cloud::Timestamp{5}}};
}

class ChatTest : public socialtest::SalaTest {
protected:
    // Puts this device and a second player in one room and then builds the chat. The order
    // matters: the creator's list {1} is written before the chat exists, so phrase 1 is already
    // old when the first snapshot comes. The closing wait has a condition that is never true, so
    // it lasts its full 0.3 s of real time and keeps frames stepping for that snapshot.
    void EnSala(Ctrl_Chat::Pantalla pantalla) {
        gm->tipoPartida = eTipo_partida::multi;
        std::string creador;
        anfitrion = &Otro(creador);
        idAnfitrion = creador;
        Escribir(*anfitrion, "salas/chat01", cloud::Map{{"id", "chat01"}, {"id_creador", creador}});
        Ctrl_PartidaOnline::Instance->sIdPartidaAct = "chat01";
        Escribir(*propio, Ruta(idPropio), Miembro(idPropio, {}));
        Escribir(*anfitrion, Ruta(creador), Miembro(creador, {1}));
        chat = &ConstruirChat(Raiz(), pantalla, {300, 560}, {0, 300});
        // The first snapshot of the members arrives.
        socialtest::HastaReal(
            *clock, [] { return false; }, 0.3);
    }
    static std::string Ruta(const std::string& id) { return "salas/chat01/usuarios/" + id; }
    // The phrase each bubble shows.
    std::vector<int> Burbujas() const {
        // Gives the index of each active phrase node, in the order of the bubble list. With no
        // bubbles up the result is empty.
        std::vector<int> frases;
        for (const Ctrl_ChatBurbuja* b : chat->lBurbujas)
            for (std::size_t i = 0; i < b->lGoOpcionesChat.size(); ++i)
                if (b->lGoOpcionesChat[i]->IsActiveSelf())
                    frases.push_back(static_cast<int>(i));
        return frases;
    }

    cloud::Client* anfitrion = nullptr;
    std::string idAnfitrion;
    Ctrl_Chat* chat = nullptr;
};

TEST_F(ChatTest, APhraseShowsAtOnceIsWrittenAndLocksTheButtonForFourSeconds) {
    EnSala(Ctrl_Chat::Pantalla::sala);
    // The bubble and the lock are checked with no frame stepped in between, so neither may wait
    // for the cloud.
    chat->ClickFraseChat(2);
    EXPECT_EQ(Burbujas(), std::vector<int>{2});
    EXPECT_TRUE(chat->Bloqueado());
    EXPECT_FALSE(chat->botonChat->interactable);
    EXPECT_FLOAT_EQ(chat->grupoBotonChat->alpha, Ctrl_Chat::kAlphaBloqueado);
    // This tap falls inside the lock, so the list of sent phrases must still hold only 2.
    chat->ClickFraseChat(3);
    EXPECT_EQ(chat->lChatsMandados, std::vector<int32_t>{2}) << "a second phrase within 4 s is not sent";

    // The other devices read the whole list in the member document.
    const cloud::Value esperado(cloud::Array{cloud::Value(int64_t{2})});
    bool visto = false;
    // The write travels on its own, so an early read may still find the empty list. The document
    // is read up to 50 times, one answer at a time, and the loop ends at the first match.
    for (int intento = 0; intento < 50 && !visto; ++intento) {
        bool leido = false;
        anfitrion->Get(Ruta(idPropio), [&](cloud::Result<cloud::DocumentSnapshot> r) {
            visto = r.Ok() && r->doc.fields.count("chat") && r->doc.fields.at("chat") == esperado;
            leido = true;
        });
        ASSERT_TRUE(Hasta([&] { return leido; }));
    }
    EXPECT_TRUE(visto);

    // At 3.1 s the bubble has gone but the 4 s lock still holds, which shows that the two run on
    // separate times.
    clock->RunFor(Ctrl_Chat::kDuracionBurbuja + 0.1);
    EXPECT_TRUE(Burbujas().empty()) << "a bubble goes after 3 s";
    EXPECT_TRUE(chat->Bloqueado());
    // One more second brings the total to at least 4.1 s, just past the lock.
    clock->RunFor(Ctrl_Chat::kBloqueo - Ctrl_Chat::kDuracionBurbuja);
    EXPECT_FALSE(chat->Bloqueado());
    EXPECT_TRUE(chat->botonChat->interactable);
    EXPECT_FLOAT_EQ(chat->grupoBotonChat->alpha, 1.0f);
    chat->ClickFraseChat(5);
    EXPECT_EQ(chat->lChatsMandados, (std::vector<int32_t>{2, 5}));
}

TEST_F(ChatTest, TheLobbyShowsOnlyNewChatsOfOthersAndIgnoresUnknownPhrases) {
    EnSala(Ctrl_Chat::Pantalla::sala);
    EXPECT_TRUE(Burbujas().empty()) << "the chat sent before this device saw the member";
    // The list grows from {1} to {1, 3}, so only 3 is new.
    Escribir(*anfitrion, Ruta(idAnfitrion), Miembro(idAnfitrion, {1, 3}));
    ASSERT_TRUE(Hasta([&] { return !Burbujas().empty(); }));
    EXPECT_EQ(Burbujas(), std::vector<int>{3});
    // Ready, then another chat: one bubble per chat, none for the ready.
    Escribir(*anfitrion, Ruta(idAnfitrion), Miembro(idAnfitrion, {1, 3}, true));
    // Three entries are new against {1, 3}. Phrase 0 is valid and gets a bubble; 99 and -1 lie
    // outside the set and must be passed over without harm.
    Escribir(*anfitrion, Ruta(idAnfitrion), Miembro(idAnfitrion, {1, 3, 0, 99, -1}, true));
    ASSERT_TRUE(Hasta([&] { return Burbujas().size() == 2; }));
    // Extra frames give a wrong third bubble the chance to appear before the final check.
    clock->Step(10);
    EXPECT_EQ(Burbujas(), (std::vector<int>{3, 0}));
}

TEST_F(ChatTest, AtTheTableAMemberWhoArrivesLaterShowsItsChatsFromTheFirst) {
    EnSala(Ctrl_Chat::Pantalla::mesa);
    EXPECT_TRUE(Burbujas().empty()) << "lists from the lobby are not shown again";
    std::string tarde;
    cloud::Client& otro = Otro(tarde);
    // This member was not in the first snapshot, so nothing in its list counts as old and phrase 4
    // shows.
    Escribir(otro, Ruta(tarde), Miembro(tarde, {4}));
    ASSERT_TRUE(Hasta([&] { return !Burbujas().empty(); }));
    EXPECT_EQ(Burbujas(), std::vector<int>{4});
    // The creator's first chat at the table restarts its list with one entry.
    Escribir(*anfitrion, Ruta(idAnfitrion), Miembro(idAnfitrion, {5}));
    // The list went from {1} to {5}, the same length, so a check that compared lengths alone would
    // miss this chat.
    ASSERT_TRUE(Hasta([&] { return Burbujas().size() == 2; }));
    EXPECT_EQ(Burbujas(), (std::vector<int>{4, 5}));
}

TEST_F(ChatTest, InASoloGameAPhraseShowsTheOwnBubbleAndSendsNothing) {
    gm->tipoPartida = eTipo_partida::solo;
    // EnSala is not called, so there is no room document and no current room behind this chat.
    chat = &ConstruirChat(Raiz(), Ctrl_Chat::Pantalla::mesa, {300, 560}, {0, 300});
    clock->Step(2);
    EXPECT_TRUE(chat->botonChat->GetNode().IsActiveSelf());
    chat->ClickFraseChat(1);
    EXPECT_EQ(Burbujas(), std::vector<int>{1});
    // The lock belongs to sending, and a solo phrase is not sent. The empty write queue below
    // confirms it.
    EXPECT_FALSE(chat->Bloqueado());
    EXPECT_EQ(propio->PendingWrites(), 0u);
}

} // namespace
