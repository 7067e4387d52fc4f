// The invitation share on the desktop (the clipboard and its notice) and the social-login test
// screen, which has no kit to call.

#include "online/Invitacion.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "online/PruebaFacebook.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Stands in for the system clipboard while it is in scope. The writer is one for the whole process
// and holds this, so the destructor must remove it before the object's memory goes.
struct Portapapeles {
    explicit Portapapeles(bool funciona) {
        platform::SetClipboardWriter([this, funciona](const std::string& t) {
            // With funciona false the text is dropped and the failure returned, as on a machine
            // without a clipboard. texto then stays empty, which differs from a copied empty
            // string.
            if (funciona)
                texto = t;
            return funciona;
        });
    }
    ~Portapapeles() { platform::SetClipboardWriter(nullptr); }
    std::optional<std::string> texto;
};

} // namespace

TEST(InvitacionTest, TheInvitationTextGoesToTheClipboardAndTheNoticeSaysSo) {
    Portapapeles portapapeles(true);
    std::vector<std::string> avisos;
    // The slot writes to a local vector, so the connection is declared after it and is destroyed
    // first.
    auto c = Invitacion::Aviso().Connect([&](const std::string& t) { avisos.push_back(t); });
    EXPECT_TRUE(Invitacion::Compartir("http://127.0.0.1:47575/invite", "ab12cd"));
    // No manager: the text keys stand for their translations.
    EXPECT_EQ(portapapeles.texto,
              std::optional<std::string>("compartir_sala http://127.0.0.1:47575/invite?game=ab12cd"));
    EXPECT_EQ(avisos, std::vector<std::string>{"invitacion_copiada"});
}

TEST(InvitacionTest, WithoutAClipboardTheNoticeShowsTheInvitationItself) {
    Portapapeles portapapeles(false);
    std::vector<std::string> avisos;
    auto c = Invitacion::Aviso().Connect([&](const std::string& t) { avisos.push_back(t); });
    EXPECT_FALSE(Invitacion::Compartir("http://h/invite", "zz0000"));
    ASSERT_EQ(avisos.size(), 1u);
    // Only the address is looked for, since the notice may carry other words around it. The player
    // can still copy it by hand.
    EXPECT_NE(avisos[0].find("http://h/invite?game=zz0000"), std::string::npos) << avisos[0];
}

TEST(PruebaFacebookTest, EveryActionWritesItsLineAndThatTheLoginIsNotAvailable) {
    engine::Engine eng;
    engine::HeadlessClock clock(eng);
    // The scene is loaded by name, so its builder has to be registered first.
    eng.Scenes().Register("PruebaFacebook", ConstruirEscenaPruebaFacebook);
    ASSERT_TRUE(eng.Scenes().LoadScene("PruebaFacebook"));
    clock.Step(2);
    engine::Node& root = eng.Scenes().ActiveScene().Root();
    auto* c = root.GetComponent<Ctrl_PruebasFB>();
    ASSERT_NE(c, nullptr);
    // The order of the taps fixes the order of the log checked below, so changing one means
    // changing the other.
    for (const char* boton : {"Login", "Share", "LogOut", "Foto", "Friends"}) {
        engine::Node* n = root.Find(boton);
        ASSERT_NE(n, nullptr) << boton;
        engine::Input::Click(*n);
        clock.Step(1);
    }
    // Read from the end: one unavailable line stands before -AuthCallback, the entry for Login,
    // and each of the five entries is then followed by another. That makes six such lines for five
    // buttons.
    const std::string no = Ctrl_PruebasFB::kNoDisponible;
    // Newest first.
    EXPECT_EQ(c->txtLog->text, no + "\n-Amigos\n" + no + "\n-Foto\n" + no + "\n-ClickLogOut\n" + no + "\n-Share\n" +
                                   no + "\n-AuthCallback\n" + no + "\n");
}
