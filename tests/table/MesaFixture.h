#pragma once
// A headless table on a temporary data folder: a GameManager, a Ctrl_Bingo with plain card
// views and the few controls the controller drives, stepped by the virtual clock. The trace is
// written to a file and read back, so tests see events with their times.

#include "engine/Assets.h"
#include "engine/Button.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "rules/Carton.h"
#include "services/EventManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"
#include "support/EntornoJuego.h"
#include "table/Ctrl_Bingo.h"
#include "table/Ctrl_Carton.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mesatest {

struct Config {
    eTipo_partida tipo = eTipo_partida::solo;
    eTipo_usuario usuario = eTipo_usuario::creador;
    int numCartones = 1;
    int numBots = 0;
    int nivelBots = 1;
    /// The one-time popups of a first game are taken as seen unless a test asks for them.
    bool primeraPartida = false;
    float velocidad = 1.0f;
    uint64_t seed = 7;
};

class MesaTest : public pruebas::EntornoJuego {
protected:
    void SetUp() override {
        CrearRaiz("bingo_table_");
        AbrirEntorno();
    }

    void TearDown() override {
        engine::Trace::Close();
        mesa = nullptr;
        gm = nullptr;
        LiberarEntorno();
    }

    /// Builds the table (not yet started: it starts on the next frame).
    void Construir(const Config& cfg) {
        engine::Random::Seed(cfg.seed);
        SetPref(PrefsKeys::premios_tuto, cfg.primeraPartida ? 0 : 1);
        SetPref(PrefsKeys::tuto_bingo, cfg.primeraPartida ? 0 : 1);
        eng->Scenes().Register("Juego2", [this, cfg](engine::Scene& s) { ConstruirEscena(s, cfg); });
        eng->Scenes().Register("Menu", [](engine::Scene&) {});
        eng->Scenes().Register("SalaBots", [](engine::Scene&) {});
        ASSERT_TRUE(eng->Scenes().LoadScene("Juego2"));
        ASSERT_NE(mesa, nullptr);
        // The manager opened the encrypted store when it woke: write its keys now.
        SetPref(PrefsKeys::velocidadBolas, cfg.velocidad);
    }

    virtual void ConstruirEscena(engine::Scene& s, const Config& cfg) {
        engine::Node& nodoGm = s.Root().AddChild("GameManager");
        gm = &nodoGm.AddComponent<GameManager>();
        gm->tipoPartida = cfg.tipo;
        gm->tipoUsuario = cfg.usuario;
        gm->numCartones = cfg.numCartones;
        for (int i = 0; i < cfg.numBots; ++i)
            gm->lBotsPartidaAct.push_back(std::make_shared<DatosBot>(DatosBot{
                "Bot" + std::to_string(i + 1), "pictures/bot_" + std::to_string(i + 1) + ".png", cfg.nivelBots}));
        engine::Node& nodoMesa = s.Root().AddChild("Mesa");
        mesa = &nodoMesa.AddComponent<Ctrl_Bingo>();
        for (int i = 0; i < 4; ++i) {
            engine::Node& pos = nodoMesa.AddChild("PosCarton" + std::to_string(i));
            engine::Node& nodoCarton = pos.AddChild("Carton");
            nodoCarton.scale = {0.6f, 0.6f};
            nodoCarton.SetActive(false);
            auto& c = nodoCarton.AddComponent<Ctrl_Carton>();
            c.ctrlBingo = mesa;
            mesa->views.lCartones.push_back(&c);
            mesa->views.lGoPosCartones.push_back(&pos);
        }
        engine::Node& boton = nodoMesa.AddChild("BotonBingo");
        mesa->views.btnBingo = &boton.AddComponent<engine::Button>();
        engine::Node& cuenta = boton.AddChild("Cuenta");
        cuenta.SetActive(false);
        mesa->views.txtBingoCuentaAtras = &cuenta.AddComponent<engine::Label>();
        mesa->views.goTxtBingo = &boton.AddChild("Texto");
        mesa->views.goNoPremio = &nodoMesa.AddChild("NoPremio");
        mesa->views.goNoPremio->SetActive(false);
        mesa->views.goPressBingo = &nodoMesa.AddChild("PressBingo");
        mesa->views.goPressBingo->SetActive(false);
        mesa->views.puPausa = &nodoMesa.AddChild("Pausa");
        mesa->views.puPausa->SetActive(false);
        mesa->views.numBolasText = &nodoMesa.AddChild("Contador").AddComponent<engine::Label>();
        mesa->model.lVelocidadesDisponibles = {0.5f, 1.0f, 1.5f, 2.0f};
        mesa->model.autoPlay = false;
        mesa->model.aPremiosCartones = {1, 1, 1, 1, 2, 4};
        mesa->model.aPremiosExperiencia = {20, 20, 25, 25, 50, 100};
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

    /// Gives the shown card views fixed cards (after they have made their own).
    void FijarCartones() {
        for (size_t i = 0; i < mesa->views.lCartones.size(); ++i)
            mesa->views.lCartones[i]->carton = CartonFijo(static_cast<int>(i) * 5 % 10);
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
    /// The numbers of row f / column c of a card.
    static std::vector<int> Fila(const Carton& c, int f) {
        std::vector<int> v;
        for (int col = 0; col < 5; ++col)
            if (c.mNumeros[f][col] > 0)
                v.push_back(c.mNumeros[f][col]);
        return v;
    }
    static std::vector<int> Columna(const Carton& c, int col) {
        std::vector<int> v;
        for (int f = 0; f < 5; ++f)
            if (c.mNumeros[f][col] > 0)
                v.push_back(c.mNumeros[f][col]);
        return v;
    }
    static std::vector<int> Todos(const Carton& c) {
        std::vector<int> v;
        for (int f = 0; f < 5; ++f)
            for (int n : Fila(c, f))
                v.push_back(n);
        return v;
    }

    GameManager* gm = nullptr;
    Ctrl_Bingo* mesa = nullptr;
};

inline constexpr double kFrame = 1.0 / 60.0;

} // namespace mesatest
