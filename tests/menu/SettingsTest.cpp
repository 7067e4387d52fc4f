/*
 * Drives the settings panel by touches and direct calls, then checks the game manager, the audio
 * manager, the stored preferences and the opened pages. AbrirAjustes must run before ajustes is
 * used, as it starts the menu, opens the panel and fills that pointer. Preferences meant to be
 * read at start have to be written before it.
 */
#include "MenuFixture.h"

#include "engine/AudioSource.h"
#include "engine/Label.h"
#include "menu/Ctrl_Settings.h"
#include "menu/EnlacesMenu.h"
#include "shell/AudioManager.h"
#include "shell/SetText.h"

namespace {

using menutest::MenuTest;

class SettingsTest : public MenuTest {
protected:
    // The callback is passed on to ArrancarMenu. The ASSERTs leave only this helper, so a failed
    // opening does not stop the calling test.
    void AbrirAjustes(const std::function<void()>& antes = {}) {
        ArrancarMenu(antes);
        menu->ClickSettings();
        clock->Step(30);
        ajustes = menu->vSettings;
        ASSERT_NE(ajustes, nullptr);
        ASSERT_EQ(Estado(), Ctrl_Menu::kEstadoSettings);
    }
    LanguageCode Idioma() const { return GameManager::Instance->language_; }
    Ctrl_Settings* ajustes = nullptr;
};

TEST_F(SettingsTest, OpensWithTheCurrentChoicesAndTheVersionLine) {
    SetPref(PrefsKeys::voces, 0); // plain store: read by the audio manager as it wakes
    AbrirAjustes();
    // In both pairs index 0 is the off picture and index 1 the on picture. Only the voices were
    // stored as 0, so the sound still shows as on.
    EXPECT_FALSE(ajustes->aSonidoOp[0]->IsActiveSelf());
    EXPECT_TRUE(ajustes->aSonidoOp[1]->IsActiveSelf());
    EXPECT_TRUE(ajustes->aVocesOp[0]->IsActiveSelf());
    EXPECT_FALSE(ajustes->aVocesOp[1]->IsActiveSelf());
    EXPECT_EQ(ajustes->txtIdioma->text, "English");
    EXPECT_EQ(ajustes->txtVersion->text.rfind("v ", 0), 0u);
    // The prefix "v " is two characters long, so a larger size proves that a version follows it.
    EXPECT_GT(ajustes->txtVersion->text.size(), 2u);
}

struct CasoIdioma {
    LanguageCode desde;
    int dir;
    LanguageCode hasta;
};

TEST_F(SettingsTest, LanguageStepsThroughAllEightAndWrapsBothWays) {
    AbrirAjustes();
    // The rows pin the order at its ends: ES follows EN, PT comes before RU, and ID, after IT, is
    // last. A step back from EN therefore wraps to ID, and a step on from ID to EN.
    const CasoIdioma casos[] = {
        {LanguageCode::EN, 1, LanguageCode::ES}, {LanguageCode::ES, -1, LanguageCode::EN},
        {LanguageCode::ID, 1, LanguageCode::EN}, {LanguageCode::EN, -1, LanguageCode::ID},
        {LanguageCode::IT, 1, LanguageCode::ID}, {LanguageCode::RU, -1, LanguageCode::PT},
    };
    for (const auto& c : casos) {
        // The language is set behind the panel's back, so the click has to work from the current
        // language and not from a remembered position.
        GameManager::Instance->language_ = c.desde;
        ajustes->ClickCambiarIdioma(c.dir);
        EXPECT_EQ(Idioma(), c.hasta) << LanguageCodeName(c.desde) << " " << c.dir;
        EXPECT_EQ(GetPref(PrefsKeys::idioma), LanguageCodeName(c.hasta));
    }
    // Eight steps forward come back to the start.
    GameManager::Instance->language_ = LanguageCode::DE;
    for (int i = 0; i < 8; ++i)
        ajustes->ClickCambiarIdioma(1);
    EXPECT_EQ(Idioma(), LanguageCode::DE);
}

TEST_F(SettingsTest, ALanguageNotOfferedStepsFromTheFirstPosition) {
    AbrirAjustes();
    // Codes and names are parallel lists, so both are replaced together and kept in the same
    // order.
    ajustes->lIdiomas = {LanguageCode::ES, LanguageCode::FR, LanguageCode::IT};
    ajustes->aIdiomas = {"Español", "Français", "Italiano"};
    // RU is not in the list and counts as position 0. A step of 1 gives position 1, FR; a step of
    // -1 wraps to position 2, IT.
    GameManager::Instance->language_ = LanguageCode::RU;
    ajustes->ClickCambiarIdioma(1);
    EXPECT_EQ(Idioma(), LanguageCode::FR);
    GameManager::Instance->language_ = LanguageCode::RU;
    ajustes->ClickCambiarIdioma(-1);
    EXPECT_EQ(Idioma(), LanguageCode::IT);
}

TEST_F(SettingsTest, EveryTextOnScreenFollowsTheLanguageInTheNextFrame) {
    AbrirAjustes();
    engine::Node* titulo = Buscar("Paneles/Settings/Titulo");
    ASSERT_NE(titulo, nullptr);
    auto* label = titulo->GetComponent<engine::Label>();
    EXPECT_EQ(label->text, "Settings");
    Tocar("Paneles/Settings/Idioma/Mas");
    EXPECT_EQ(Idioma(), LanguageCode::ES);
    // The label is not rewritten within the touch itself; it picks up the new language when the
    // next frame runs.
    clock->Step(1);
    EXPECT_EQ(label->text, "Ajustes");
    EXPECT_EQ(ajustes->txtIdioma->text, "Español");
    // The language is stored without a save; a later plain save keeps it.
    ASSERT_TRUE(SavePrefs(ePrefStore::Plain));
    // Dropping the shared store before reading makes the check rest on what SavePrefs wrote, not
    // on the value in memory.
    engine::PlayerPrefs::ResetShared();
    EXPECT_EQ(GetPref(PrefsKeys::idioma), "ES");
}

TEST_F(SettingsTest, SoundOffSilencesTheClickAndFadesTheMusicOnAgainRestartsIt) {
    AbrirAjustes();
    AudioManager* audio = AudioManager::Instance;
    ASSERT_TRUE(audio->IsMusicPlaying());
    Tocar("Paneles/Settings/Sonido/Interruptor");
    EXPECT_FALSE(audio->GetVolume());
    EXPECT_EQ(GetPref(PrefsKeys::PP_audioOnOff), 0);
    EXPECT_TRUE(ajustes->aSonidoOp[0]->IsActiveSelf());
    // The effect sources go silent at once, while the music fades out and is checked only after
    // half a second.
    for (auto* fx : audio->fxSources_)
        EXPECT_EQ(fx->volume, 0.0f);
    clock->RunFor(0.5);
    EXPECT_FALSE(audio->IsMusicPlaying());
    Tocar("Paneles/Settings/Sonido/Interruptor");
    EXPECT_TRUE(audio->GetVolume());
    EXPECT_TRUE(ajustes->aSonidoOp[1]->IsActiveSelf());
    clock->RunFor(0.5);
    EXPECT_TRUE(audio->IsMusicPlaying());
}

TEST_F(SettingsTest, VoicesChoiceSurvivesARestart) {
    AbrirAjustes();
    Tocar("Paneles/Settings/Voces/Interruptor");
    EXPECT_FALSE(AudioManager::Instance->GetVocesON());
    EXPECT_TRUE(ajustes->aVocesOp[0]->IsActiveSelf());
    // The engine stops before the stores are reset, and the new one needs its scenes registered
    // before the menu can start. The choice can then only come from what was stored.
    StopEngine();
    ResetStores();
    StartEngine();
    RegistrarEscenas();
    ArrancarMenu();
    EXPECT_FALSE(AudioManager::Instance->GetVocesON());
}

struct CasoPagina {
    const char* boton;
    const char* url;
    const char* evento;
};

TEST_F(SettingsTest, SocialAndStoreButtonsOpenTheirPagesAfterTellingTheAdManager) {
    AbrirAjustes();
    const CasoPagina casos[] = {
        {"Paneles/Settings/Social/Facebook", EnlacesMenu::kFacebook, "facebook_btn"},
        {"Paneles/Settings/Social/Twitter", EnlacesMenu::kTwitter, "twitter_btn"},
        {"Paneles/Settings/Social/Instagram", EnlacesMenu::kInstagram, "instagram_btn"},
        {"Paneles/Settings/Social/Tiktok", EnlacesMenu::kTiktok, "tiktok_btn"},
        {"Paneles/Settings/MasJuegos", EnlacesMenu::kMasJuegos, "moregames_btn"},
    };
    for (const auto& c : casos) {
        abiertas.clear();
        // The counters keep growing from row to row, so each touch is compared with the values
        // just before it, whereas the list of opened pages is emptied every time.
        const int pausas = ads.pausasInternas;
        const auto enviados = eventos->SentCount();
        Tocar(c.boton);
        ASSERT_EQ(abiertas.size(), 1u) << c.boton;
        EXPECT_EQ(abiertas[0], c.url);
        EXPECT_EQ(ads.pausasInternas, pausas + 1) << c.boton;
        // The number of events sent is compared; the event's name serves to identify the row in a
        // failure message.
        EXPECT_EQ(eventos->SentCount(), enviados + 1) << c.evento;
    }
}

TEST_F(SettingsTest, TutorialStartsTheTutorialGame) {
    AbrirAjustes();
    Tocar("Paneles/Settings/Tutorial");
    EXPECT_EQ(GameManager::Instance->tipoPartida, eTipo_partida::tutorial);
    EXPECT_EQ(GameManager::Instance->numCartones, 1);
    // The scene change takes some frames, so the test waits for it up to a limit instead of
    // checking at once.
    EXPECT_TRUE(clock->RunUntil([&] { return Escena() == "Juego2"; }, 60 * 3));
}

TEST_F(SettingsTest, RateButtonRunsTheRatingFlow) {
    AbrirAjustes();
    Tocar("Paneles/Settings/Rate");
    // No review double is installed here, so the plain service answers with an error in a later
    // frame and the flow turns to the store page.
    clock->Step(10);
    ASSERT_EQ(abiertas.size(), 1u);
    EXPECT_EQ(abiertas[0], std::string(EnlacesMenu::kPrefijoTienda) + EnlacesMenu::kIdAplicacion);
}

TEST_F(SettingsTest, BackButtonReturnsToTheMainPanel) {
    AbrirAjustes();
    Tocar("Paneles/Settings/Volver");
    clock->Step(30);
    EXPECT_EQ(Estado(), Ctrl_Menu::kEstadoPrincipal);
    // The state name alone does not show what is visible, so both panels are checked: one gone,
    // the other back.
    EXPECT_FALSE(Mostrado(Buscar("Paneles/Settings")));
    EXPECT_TRUE(Mostrado(Buscar("Paneles/Principal")));
}

} // namespace
