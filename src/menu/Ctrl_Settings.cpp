/*
 * Turns taps on the settings panel into changes of sound, voices, language and play aids, and
 * opens pages, the rating flow and the tutorial. The state lives outside the panel, in the audio
 * manager, the game manager and the preferences. A handler changes that state first and then calls
 * a refresh method, which reads it back and redraws its row. The same refresh methods run on start
 * and on enable, so they must not change what they read.
 */
#include "menu/Ctrl_Settings.h"

#include "engine/Animator.h"
#include "engine/Input.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "menu/Ctrl_Menu.h"
#include "menu/OpenPage.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/AudioManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

namespace {

void Enviar(const char* buttonName) {
    if (Brevant::EventManager::Instance)
        Brevant::EventManager::Instance->Send("button_tap",
                                              {{"button_name", buttonName}, {"screen_name", "settings_screen"}});
}

void Click() {
    if (AudioManager::Instance)
        AudioManager::Instance->PlayClick(1.0f);
}

// The two nodes are alternatives: with both set, one is shown and the other hidden. An empty slot
// is skipped.
void MostrarOpcion(const std::array<engine::Node*, 2>& op, bool on) {
    if (op[0])
        op[0]->SetActive(!on);
    if (op[1])
        op[1]->SetActive(on);
}

} // namespace

std::vector<LanguageCode> Ctrl_Settings::IdiomasOfrecidos() {
    return {std::begin(kAllLanguageCodes), std::end(kAllLanguageCodes)};
}

std::vector<std::string> Ctrl_Settings::NombresIdiomas() {
    return {"English", "Español", "Français", "Português", "Русский", "Deutsch", "Italiano", "Bahasa Indonesia"};
}

void Ctrl_Settings::Start() {
    ActualizarSonido();
    ActualizarVoces();
    ActualizarIdioma();
    UpdateAids();
    if (txtVersion)
        txtVersion->text = "v " + sVersion;
}

void Ctrl_Settings::OnEnable() {
    // The switches and the language may have changed elsewhere while the panel was away.
    ActualizarSonido();
    ActualizarVoces();
    ActualizarIdioma();
    UpdateAids();
}

bool Ctrl_Settings::Mostrado() const {
    Ctrl_Menu* menu = Ctrl_Menu::Instance;
    // Being active is not enough, because the panel stays active while it slides out. The
    // animator's state tells whether settings is still the current panel, so a back press during
    // the slide is not handled here.
    return GetNode().IsActiveInHierarchy() && menu && menu->animator &&
           menu->animator->IsInState(Ctrl_Menu::kEstadoSettings);
}

void Ctrl_Settings::Update() {
    if (engine::Input::BackPressed() && Mostrado())
        ClickVolver();
}

void Ctrl_Settings::ActualizarSonido() {
    // Without an audio manager the row shows its "on" look.
    MostrarOpcion(aSonidoOp, AudioManager::Instance ? AudioManager::Instance->GetVolume() : true);
}

void Ctrl_Settings::ActualizarVoces() {
    MostrarOpcion(aVocesOp, AudioManager::Instance ? AudioManager::Instance->GetVocesON() : true);
}

void Ctrl_Settings::ActualizarIdioma() {
    if (!txtIdioma || !GameManager::Instance)
        return;
    const LanguageCode actual = GameManager::Instance->language_;
    // The lists are matched by index and the shorter one bounds the loop. A language that is not
    // offered leaves the label as it was.
    for (size_t i = 0; i < lIdiomas.size() && i < aIdiomas.size(); ++i)
        if (lIdiomas[i] == actual)
            txtIdioma->text = aIdiomas[i];
}

void Ctrl_Settings::ClickSonido() {
    Enviar("sound_btn");
    AudioManager* audio = AudioManager::Instance;
    if (!audio)
        return;
    audio->SetVolume(!audio->GetVolume());
    ActualizarSonido();
    Click();
    // Read after the toggle, so the branch follows the new state.
    if (audio->GetVolume())
        audio->PlayMusic(audio->musicaMenu, 1.0f);
    else
        audio->StopMusic(true);
}

void Ctrl_Settings::ClickVoces() {
    Enviar("voices_btn");
    if (AudioManager* audio = AudioManager::Instance)
        audio->SetVocesOn(!audio->GetVocesON());
    ActualizarVoces();
    Click();
}

void Ctrl_Settings::ClickCambiarIdioma(int dir) {
    Enviar("language_btn");
    GameManager* gm = GameManager::Instance;
    if (!gm || lIdiomas.empty())
        return;
    // A current language missing from the list counts as position 0.
    int pos = 0;
    for (size_t i = 0; i < lIdiomas.size(); ++i)
        if (lIdiomas[i] == gm->language_)
            pos = static_cast<int>(i);
    pos += dir;
    const int n = static_cast<int>(lIdiomas.size());
    // Steps past an end wrap round: with eight languages, 7 + 1 = 8 becomes 0, and 0 - 1 = -1
    // becomes 7.
    if (pos >= n)
        pos = 0;
    else if (pos < 0)
        pos = n - 1;
    gm->language_ = lIdiomas[static_cast<size_t>(pos)];
    SetPref(PrefsKeys::idioma, LanguageCodeName(gm->language_), ePrefSave::Later);
    ActualizarIdioma();
    Click();
}

void Ctrl_Settings::AbrirPagina(const char* buttonName, const std::string& url) {
    Enviar(buttonName);
    // The ads manager is told before the page opens, while the game is still in front.
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    OpenGamePage(url);
    Click();
}

void Ctrl_Settings::PressFacebookButton() { AbrirPagina("facebook_btn", facebookLink); }
void Ctrl_Settings::PressTwitterButton() { AbrirPagina("twitter_btn", twitterLink); }
void Ctrl_Settings::PressInstagramButton() { AbrirPagina("instagram_btn", instagramLink); }
void Ctrl_Settings::PressTiktokButton() { AbrirPagina("tiktok_btn", tiktokLink); }
void Ctrl_Settings::ClickMoreGames() { AbrirPagina("moregames_btn", moreGamesAndroid); }

void Ctrl_Settings::ClickRate() {
    Enviar("rate_btn");
    Click();
    Brevant::AdsManager::Instance().SetAppPausedInternally();
    if (GameManager::Instance)
        GameManager::Instance->RateApp();
}

void Ctrl_Settings::ClickTutorial() {
    Click();
    if (GameManager* gm = GameManager::Instance) {
        // The game type and the card count are set before the scene change is requested, so they
        // are in place when the new scene starts.
        gm->tipoPartida = eTipo_partida::tutorial;
        gm->numCartones = 1;
        gm->CambiarEscena("Juego2");
    }
}

void Ctrl_Settings::UpdateAids() {
    MostrarOpcion(aAutoMarkOp, GetPref(PrefsKeys::autoMark) != 0);
    MostrarOpcion(aOneToGoOp, GetPref(PrefsKeys::oneToGoRings) != 0);
}

void Ctrl_Settings::ClickAutoMark() {
    // Any nonzero value counts as on and goes to 0; zero goes to 1.
    SetPref(PrefsKeys::autoMark, GetPref(PrefsKeys::autoMark) != 0 ? 0 : 1);
    UpdateAids();
    Click();
}

void Ctrl_Settings::ClickOneToGo() {
    SetPref(PrefsKeys::oneToGoRings, GetPref(PrefsKeys::oneToGoRings) != 0 ? 0 : 1);
    UpdateAids();
    Click();
}

void Ctrl_Settings::ClickVolver() {
    if (Ctrl_Menu::Instance)
        Ctrl_Menu::Instance->VolverMenu();
    Click();
}
