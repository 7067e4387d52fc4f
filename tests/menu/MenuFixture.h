#pragma once
// The game booted headless into the real "Menu" scene, with a scripted ad manager, a recording
// address opener and a day code set by the test.

#include "../shell/ShellFixture.h"
#include "support/EscenasPrueba.h"

#include "engine/Animator.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "menu/Ctrl_Menu.h"
#include "menu/EscenaMenu.h"
#include "menu/RateNativo.h"
#include "platform/OpenUrl.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/Escenas.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "shell/ShellSettings.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace menutest {

/// An ad manager whose readiness the test sets; a shown ad grants its reward at once when
/// `otorgar` is set, as a fully watched ad would.
class AdsDoble : public Brevant::AdsManager {
public:
    bool rewardedListo = false;
    bool intersticialListo = false;
    bool otorgar = true;
    int pausasInternas = 0;
    int mostrados = 0;

    bool IsRewardedAdLoaded() const override { return rewardedListo; }
    bool IsRewardedInterstitialAdLoaded() const override { return intersticialListo; }
    void ShowRewarded(std::function<void()> onRewardEarned) override {
        if (!rewardedListo)
            return;
        ++mostrados;
        if (otorgar && onRewardEarned)
            onRewardEarned();
    }
    void ShowRewardedInterstitial(std::function<void()> onRewardEarned) override {
        if (!intersticialListo)
            return;
        ++mostrados;
        if (otorgar && onRewardEarned)
            onRewardEarned();
    }
    void SetAppPausedInternally() override { ++pausasInternas; }
};

class MenuTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The game's text table plus this area's rows that it does not hold yet.
        std::string tabla;
        {
            std::ifstream in(std::string(BINGO_SOURCE_DIR) + "/assets/Texts.csv");
            tabla.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (!tabla.empty() && tabla.back() != '\n')
            tabla += '\n';
        std::ifstream propias(std::string(BINGO_SOURCE_DIR) + "/tests/menu/TextosMenu.csv");
        std::string linea;
        std::getline(propias, linea); // header
        while (std::getline(propias, linea)) {
            const std::string code = linea.substr(0, linea.find(','));
            if (tabla.find("\n" + code + ",") == std::string::npos)
                tabla += linea + "\n";
        }
        std::ofstream(assetDir / "Texts.csv", std::ios::trunc) << tabla;
        ShellSettings::Current() = ShellSettings{};
        Brevant::AdsManager::SetInstance(&ads);
        platform::SetUrlOpener([this](const std::string& url) {
            abiertas.push_back(url);
            return true;
        });
        Ctrl_Menu::FuenteCodigoDia() = [this] { return hoy; };
        GameManager::RateHandler() = nullptr;
        eventos = std::make_unique<Brevant::EventManager>();
        RegistrarEscenas();
    }

    void TearDown() override {
        StopEngine();
        eventos.reset();
        Brevant::AdsManager::SetInstance(nullptr);
        platform::SetUrlOpener(nullptr);
        Ctrl_Menu::FuenteCodigoDia() = nullptr;
        GameManager::RateHandler() = nullptr;
        ShellTest::TearDown();
    }

    void RegistrarEscenas() {
        eng->Scenes().Register("Menu", ConstruirEscenaMenu);
        testsupport::RegistrarEscenasPrueba(eng->Scenes());
    }

    /// Boots from the splash into the menu and lets its entry animations finish.
    /// `antes` runs once the manager has opened the stores, before the menu starts.
    void ArrancarMenu(const std::function<void()>& antes = {}) {
        ASSERT_TRUE(eng->Scenes().LoadScene(Escenas::kInicial));
        ASSERT_TRUE(clock->RunUntil([] { return GameManager::Instance != nullptr; }, 10));
        // The first launch's tutorial offer is taken as answered unless a test asks for it.
        SetPref(PrefsKeys::tutorialOffered, 1);
        if (antes)
            antes();
        ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Menu" && Ctrl_Menu::Instance; }, 60 * 6));
        clock->Step(60);
        menu = Ctrl_Menu::Instance;
        ASSERT_NE(menu, nullptr);
    }

    /// Leaves the menu and comes back, as a return from a game would.
    void VolverAlMenu() {
        GameManager::Instance->CambiarEscena("Sala");
        ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Sala"; }, 60 * 3));
        GameManager::Instance->CambiarEscena("Menu");
        ASSERT_TRUE(clock->RunUntil([&] { return Escena() == "Menu" && Ctrl_Menu::Instance; }, 60 * 3));
        clock->Step(30);
        menu = Ctrl_Menu::Instance;
    }

    std::string Escena() const { return eng->Scenes().ActiveScene().Name(); }
    engine::Node* Buscar(const std::string& path) const { return eng->Scenes().ActiveScene().Find(path); }
    static bool Mostrado(const engine::Node* n) { return n && n->IsActiveInHierarchy(); }
    std::string Estado() const { return menu && menu->animator ? menu->animator->CurrentState() : std::string(); }

    void PulsarAtras() {
        eng->GetInput().BackKey();
        clock->Step(1);
    }
    /// Taps a node through the input system, as a finger would.
    void Tocar(const std::string& path) {
        engine::Node* n = Buscar(path);
        ASSERT_NE(n, nullptr) << path;
        ASSERT_TRUE(n->IsActiveInHierarchy()) << path;
        engine::Input::Click(*n);
        clock->Step(1);
    }

    AdsDoble ads;
    std::vector<std::string> abiertas;
    int32_t hoy = 20240102;
    std::unique_ptr<Brevant::EventManager> eventos;
    Ctrl_Menu* menu = nullptr;
};

} // namespace menutest
