#pragma once
// The settings panel of the main menu: sound, voices, language, social and store pages, rating,
// tutorial and the version line. Choices take effect at once and are stored as preferences.

#include "engine/Component.h"
#include "shell/LanguageCode.h"

#include <array>
#include <string>
#include <vector>

namespace engine {
class Label;
class Node;
} // namespace engine

class Ctrl_Settings : public engine::Component {
public:
    /// Offered languages in the order the arrows step through them, and their display names.
    std::vector<LanguageCode> lIdiomas;
    std::vector<std::string> aIdiomas;
    /// Element 0 is shown when the switch is off, element 1 when it is on.
    std::array<engine::Node*, 2> aSonidoOp{};
    std::array<engine::Node*, 2> aVocesOp{};
    /// The play aids: automatic marking at the table and the "one to go" rings (same looks).
    std::array<engine::Node*, 2> aAutoMarkOp{};
    std::array<engine::Node*, 2> aOneToGoOp{};
    engine::Label* txtIdioma = nullptr;
    engine::Label* txtVersion = nullptr;
    std::string moreGamesAndroid;
    std::string facebookLink, twitterLink, instagramLink, tiktokLink;
    /// The application's version text ("v " is put before it).
    std::string sVersion;

    /// The eight interface languages and their names in their own language.
    static std::vector<LanguageCode> IdiomasOfrecidos();
    static std::vector<std::string> NombresIdiomas();

    void Start() override;
    void OnEnable() override;
    void Update() override;

    void ClickSonido();
    void ClickVoces();
    void ClickCambiarIdioma(int dir);
    void PressFacebookButton();
    void PressTwitterButton();
    void PressInstagramButton();
    void PressTiktokButton();
    void ClickMoreGames();
    void ClickRate();
    void ClickTutorial();
    void ClickVolver();
    /// The play aids' switches; each choice is stored at once and read by the next table.
    void ClickAutoMark();
    void ClickOneToGo();

    void ActualizarSonido();
    void ActualizarVoces();
    void ActualizarIdioma();
    void UpdateAids();

private:
    void AbrirPagina(const char* buttonName, const std::string& url);
    bool Mostrado() const;
};
