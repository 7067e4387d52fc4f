#pragma once
// A headless menu-like scene on a temporary data folder: a GameManager, the wallet popups and
// an ad manager double whose readiness and outcome each test sets.

#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "progress/wallet/Cartera.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace carteratest {

/// Ads that are ready or not as the test says; a shown ad waits for Recompensar() (watched to
/// the end) or Cerrar() (closed early).
class AnunciosPrueba : public Brevant::AdsManager {
public:
    bool rewardedListo = false;
    bool interstitialListo = false;
    int mostradosRewarded = 0;
    int mostradosInterstitial = 0;
    int pausasInternas = 0;

    bool IsRewardedAdLoaded() const override { return rewardedListo; }
    bool IsRewardedInterstitialAdLoaded() const override { return interstitialListo; }
    void ShowRewarded(std::function<void()> cb) override {
        if (!rewardedListo)
            return;
        ++mostradosRewarded;
        m_pendiente = std::move(cb);
    }
    void ShowRewardedInterstitial(std::function<void()> cb) override {
        if (!interstitialListo)
            return;
        ++mostradosInterstitial;
        m_pendiente = std::move(cb);
    }
    void SetAppPausedInternally() override { ++pausasInternas; }

    bool HayAnuncio() const { return static_cast<bool>(m_pendiente); }
    void Recompensar() {
        auto cb = std::move(m_pendiente);
        m_pendiente = {};
        if (cb)
            cb();
    }
    void Cerrar() { m_pendiente = {}; }

private:
    std::function<void()> m_pendiente;
};

class CarteraTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("bingo_wallet_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "assets");
        engine::SetDataDir(root / "data");
        engine::Assets::SetRoot(root / "assets");
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng);
        Brevant::AdsManager::SetInstance(&ads);
        m_cambios = Cartera::Cambiada().Connect([this](int32_t n) {
            ++cambios;
            ultimoCambio = n;
        });
    }

    void TearDown() override {
        m_cambios.Disconnect();
        Brevant::AdsManager::SetInstance(nullptr);
        gm = nullptr;
        clock.reset();
        eng.reset();
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        engine::SetDataDir({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    /// Loads a scene holding the manager, then `construir` builds under the scene's root;
    /// `antes` runs once the manager has opened its stores, before the first frame.
    void Escena(const std::function<void(engine::Node&)>& construir, const std::function<void()>& antes = {}) {
        eng->Scenes().Register("Menu", [this, construir](engine::Scene& s) {
            gm = &s.Root().AddChild("GameManager").AddComponent<GameManager>();
            construir(s.Root().AddChild("Popups"));
        });
        ASSERT_TRUE(eng->Scenes().LoadScene("Menu"));
        ASSERT_NE(gm, nullptr);
        if (antes)
            antes();
        Frame();
    }

    void Frame(int n = 1) { clock->Step(n); }
    void Correr(double segundos) { clock->RunFor(segundos); }
    int Cartones() const { return gm->ObtNumCartones(); }
    void FijarCartones(int n) { SetPref(PrefsKeys::cartones, n); }

    std::filesystem::path root;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    AnunciosPrueba ads;
    GameManager* gm = nullptr;
    int cambios = 0;
    int32_t ultimoCambio = -1000;

private:
    engine::Connection m_cambios;
};

} // namespace carteratest
