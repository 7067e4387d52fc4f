#pragma once
// A headless engine on a temporary data folder with the bots room, the table and an empty menu
// registered, the shipped bot characters and a trace read back with times.

#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "rules/Carton.h"
#include "services/EventManager.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "support/EntornoJuego.h"
#include "table/Ctrl_Bingo.h"
#include "table/EscenaJuego.h"
#include "table/salabots/Ctrl_SalaBots.h"
#include "table/salabots/EscenaSalaBots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace salatest {

/// An ad manager whose rewarded ad is ready on demand and whose reward a test grants or not.
class AdsDoble : public Brevant::AdsManager {
public:
    bool listo = true;
    bool premiar = true;
    bool IsRewardedAdLoaded() const override { return listo; }
    void ShowRewarded(std::function<void()> onRewardEarned) override {
        ++rewardedRequests;
        if (premiar && onRewardEarned)
            onRewardEarned();
    }
};

class SalaTest : public pruebas::EntornoJuego {
protected:
    void SetUp() override {
        CrearRaiz("bingo_salabots_");
        std::filesystem::create_directories(root / "assets" / "content");
        std::filesystem::copy_file(std::filesystem::path(BINGO_SOURCE_DIR) / "assets/content/bots.json",
                                   root / "assets/content/bots.json");
        ASSERT_NO_FATAL_FAILURE(AbrirEntorno());
        // The one-time popups of a first game would freeze the table's clock.
        SetPref(PrefsKeys::premios_tuto, 1);
        SetPref(PrefsKeys::tuto_bingo, 1);
        eng->Scenes().Register("Menu", [](engine::Scene&) {});
        eng->Scenes().Register("SalaBots", [this](engine::Scene& s) {
            CrearGameManager(s);
            sala = &ConstruirSalaBots(s.Root());
        });
        eng->Scenes().Register("Juego2", [this](engine::Scene& s) {
            CrearGameManager(s);
            mesa = &ConstruirMesa(s.Root());
            if (intervaloBolas > 0)
                mesa->model.fTiempoEntreBolas = intervaloBolas;
        });
    }

    void TearDown() override {
        Brevant::AdsManager::SetInstance(nullptr);
        engine::Time::SetTimeScale(1.0f);
        engine::Trace::Close();
        sala = nullptr;
        mesa = nullptr;
        gm = nullptr;
        LiberarEntorno();
    }

    /// The manager lives in the first scene that is loaded and then survives the others.
    void CrearGameManager(engine::Scene& s) {
        if (GameManager::Instance)
            return;
        gm = &s.Root().AddChild("GameManager").AddComponent<GameManager>();
        engine::SceneManager::DontDestroyOnLoad(gm->GetNode());
        if (preparar)
            preparar(*gm);
    }

    /// Opens a scene at once and runs its first frame (its controllers start).
    void Abrir(const std::string& escena, uint64_t seed = 7) {
        engine::Random::Seed(seed);
        ASSERT_TRUE(eng->Scenes().LoadScene(escena));
        Frame();
    }

    /// A fixed card: column c holds 15c+1 … 15c+5 from the top, free centre.
    static Carton CartonFijo(int desplazamiento = 0) {
        Carton c;
        for (int f = 0; f < 5; ++f)
            for (int col = 0; col < 5; ++col)
                c.mNumeros[f][col] = 15 * col + 1 + f + desplazamiento;
        c.mNumeros[2][2] = 0;
        return c;
    }

    /// Puts numbers among the drawn balls (taken out of the drum), as if they had been drawn.
    void Sacar(const std::vector<int>& nums) {
        for (int n : nums) {
            auto& r = mesa->model.bingo.lBolasRestantes;
            r.erase(std::remove(r.begin(), r.end(), n), r.end());
            if (!mesa->model.bingo.BolaSalida(n))
                mesa->model.bingo.lBolasSalidas.insert(mesa->model.bingo.lBolasSalidas.begin(), n);
        }
    }

    /// Runs on the manager as soon as it is made (wallet, kind of game, bots).
    std::function<void(GameManager&)> preparar;
    float intervaloBolas = 0.0f;
    GameManager* gm = nullptr;
    Ctrl_SalaBots* sala = nullptr;
    Ctrl_Bingo* mesa = nullptr;
};

inline constexpr double kFrame = 1.0 / 60.0;

} // namespace salatest
