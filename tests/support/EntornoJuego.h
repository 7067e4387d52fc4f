#pragma once
// The headless game environment the table, bots room and results tests share: a temporary
// root with data/ and assets/, a trace file read back with times, an engine, its virtual clock
// and the event manager.

#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "engine/Trace.h"
#include "services/EventManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace pruebas {

/// Base fixture: derived fixtures call CrearRaiz and AbrirEntorno in SetUp and LiberarEntorno in TearDown.
class EntornoJuego : public ::testing::Test {
protected:
    /// Makes a fresh temporary root, named from the prefix, with empty data/ and assets/ folders.
    void CrearRaiz(const std::string& prefijo) {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / (prefijo + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "assets");
    }

    /// Points the engine at the root, clears the shared prefs, opens the trace and makes the engine, clock and events.
    void AbrirEntorno() {
        engine::SetDataDir(root / "data");
        engine::Assets::SetRoot(root / "assets");
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        tracePath = (root / "trace.jsonl").string();
        ASSERT_TRUE(engine::Trace::Open(tracePath));
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng);
        eventos = std::make_unique<Brevant::EventManager>();
    }

    /// Frees the clock, engine and events, clears the shared prefs and removes the root (after the trace is closed).
    void LiberarEntorno() {
        clock.reset();
        eng.reset();
        eventos.reset();
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
        engine::SetDataDir({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    /// Runs the virtual clock for the given seconds.
    void Correr(double segundos) { clock->RunFor(segundos); }
    /// Runs one frame.
    void Frame() { clock->Step(1); }
    /// Runs frames until the condition holds, for at most the given seconds; true if it held.
    bool CorrerHasta(const std::function<bool()>& fin, double maxSegundos) {
        return clock->RunUntil(fin, static_cast<int>(maxSegundos * 60.0) + 1);
    }
    /// Seconds of virtual time since the engine started.
    double Ahora() const { return engine::Time::realtimeSinceStartup(); }

    /// Trace lines with the given "ev", in order.
    std::vector<nlohmann::json> Eventos(const std::string& ev) const {
        std::vector<nlohmann::json> out;
        std::ifstream in(tracePath);
        std::string linea;
        while (std::getline(in, linea)) {
            auto j = nlohmann::json::parse(linea, nullptr, false);
            if (!j.is_discarded() && j.value("ev", "") == ev)
                out.push_back(j);
        }
        return out;
    }
    /// Analytics events with the given name.
    std::vector<nlohmann::json> Analitica(const std::string& nombre) const {
        std::vector<nlohmann::json> out;
        for (auto& j : Eventos("analytics"))
            if (j.value("name", "") == nombre)
                out.push_back(j);
        return out;
    }

    std::filesystem::path root;
    std::string tracePath;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    std::unique_ptr<Brevant::EventManager> eventos;
};

} // namespace pruebas
