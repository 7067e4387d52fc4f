/*
 * Builds a throwaway game around each test: a random temp folder with a small text table and
 * silent sounds, the engine pointed at both folders, then a headless engine started on them. The
 * folders, the preference stores and the system-language source are global state, so SetUp puts
 * them in place before StartEngine, and TearDown stops the engine before undoing them. A test can
 * call StopEngine, ResetStores and StartEngine in the middle to imitate a second run over the same
 * data folder.
 */
#pragma once
// A headless engine on a temporary data folder and asset folder, for the shell's tests.

#include "engine/Assets.h"
#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/PlayerPrefs.h"
#include "engine/Trace.h"
#include "shell/Texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace shelltest {

/// Writes a silent 8 kHz mono 16-bit WAV of the given length.
inline void WriteWav(const std::filesystem::path& path, double seconds) {
    // Opening an ofstream does not create folders, so "sounds" and "music" come into being with
    // the first file written to each.
    std::filesystem::create_directories(path.parent_path());
    const std::uint32_t rate = 8000;
    // The fraction is dropped. For example 0.5 s gives 4000 samples and 8000 data bytes.
    const std::uint32_t samples = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataSize = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header minus 8 is 36, plus the
    // samples.
    u32(36 + dataSize);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: 8000 samples of 2 bytes make 16000. The next value is the 2 bytes of one
    // mono sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataSize);
    std::string zeros(dataSize, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

inline const char* kTestTexts = "Code,EN,ES,FR,PT,RU,DE,IT,ID\n"
                                "hola,Hello,Hola,Bonjour,Olá,Привет,Hallo,Ciao,Halo\n"
                                "cargando,Loading,Cargando,Chargement,Carregando,Загрузка,Laden,Caricamento,Memuat\n";

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes that run side by side out of each
        // other's folders.
        root = std::filesystem::temp_directory_path() / ("bingo_shell_" + std::to_string(rd()) + std::to_string(rd()));
        dataDir = root / "data";
        assetDir = root / "assets";
        std::filesystem::create_directories(dataDir);
        std::filesystem::create_directories(assetDir);
        std::ofstream(assetDir / "Texts.csv") << kTestTexts;
        WriteWav(assetDir / "sounds/click.wav", 2.0);
        WriteWav(assetDir / "sounds/click2.wav", 0.1);
        WriteWav(assetDir / "sounds/wrong.wav", 0.5);
        WriteWav(assetDir / "sounds/player_join.wav", 0.5);
        WriteWav(assetDir / "sounds/player_leave.wav", 0.5);
        WriteWav(assetDir / "music/menu.wav", 8.0);
        WriteWav(assetDir / "music/table.wav", 8.0);
        engine::SetDataDir(dataDir);
        engine::Assets::SetRoot(assetDir);
        ResetStores();
        systemLanguage = "English";
        // The lambda reads the member on each call, so a test can change systemLanguage midway. It
        // holds this, which is why TearDown must remove it before the fixture dies.
        Texts::SetSystemLanguageSource([this] { return systemLanguage; });
        StartEngine();
    }

    void TearDown() override {
        StopEngine();
        ResetStores();
        Texts::SetSystemLanguageSource(nullptr);
        engine::SetDataDir({});
        std::error_code ec;
        // The error_code overload keeps a failed delete from throwing out of TearDown.
        std::filesystem::remove_all(root, ec);
    }

    void StartEngine() {
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng);
    }

    void StopEngine() {
        // The clock was built on a reference to the engine, so it has to go first.
        clock.reset();
        eng.reset();
    }

    /// Forgets both shared stores, as a new run of the game would.
    static void ResetStores() {
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
    }

    std::filesystem::path root, dataDir, assetDir;
    std::string systemLanguage;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
};

} // namespace shelltest
