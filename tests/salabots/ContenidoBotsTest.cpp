// The bot characters of the content file, and what a damaged file gives.

#include "table/salabots/ContenidoBots.h"

#include "engine/Assets.h"
#include "engine/PlayerPrefs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Reads the file twice: as text through Leer, which reports errors and leaves names unmarked, then
// through Cargar, which finds it under the asset root and adds the mark.
TEST(ContenidoBots, TheShippedFileHoldsEightOrMoreMarkedCharactersWithTheirPictures) {
    std::string texto;
    ASSERT_TRUE(engine::ReadWholeFile(std::filesystem::path(BINGO_SOURCE_DIR) / "assets/content/bots.json", texto));
    std::vector<std::string> errores;
    const auto datos = ContenidoBots::Leer(texto, errores);
    // The message is evaluated only on failure, when the list has an entry; front() on an empty
    // list would be undefined.
    EXPECT_TRUE(errores.empty()) << errores.front();
    ASSERT_GE(datos.size(), 8u);
    std::set<std::string> imagenes;
    const std::filesystem::path gen(BINGO_ASSET_DIR);
    for (const DatosBot& d : datos) {
        imagenes.insert(d.sprite);
        // Pictures are looked for only when their folder exists, so the test also runs where no
        // pictures are present.
        if (std::filesystem::exists(gen / "pictures")) {
            EXPECT_TRUE(std::filesystem::exists(gen / d.sprite)) << d.sprite;
        }
    }
    // The set drops repeats, so equal sizes mean that no two characters share a picture.
    EXPECT_EQ(imagenes.size(), datos.size()) << "every character has a picture of its own";

    engine::Assets::SetRoot(std::filesystem::path(BINGO_SOURCE_DIR) / "assets");
    const auto cargados = ContenidoBots::Cargar();
    ASSERT_EQ(cargados.size(), datos.size());
    // The comparison goes index by index, so Cargar must also keep the order of the file.
    for (size_t i = 0; i < datos.size(); ++i)
        EXPECT_EQ(cargados[i]->sNombre, ContenidoBots::NombreConMarca(datos[i].sNombre, "BOT"));
    engine::Assets::SetRoot({});
}

struct CasoMalo {
    const char* nombre;
    const char* json;
    // How many entries of the text are still usable, which can be more than none even though an
    // error is expected.
    size_t validos;
};

class ContenidoMalo : public ::testing::TestWithParam<CasoMalo> {};

// A bad entry costs only itself: with one picture path outside the folder and one good entry, Leer
// returns 1 character and still gives a reason.
TEST_P(ContenidoMalo, UnusableEntriesAreLeftOutWithAReason) {
    std::vector<std::string> errores;
    const auto datos = ContenidoBots::Leer(GetParam().json, errores);
    EXPECT_EQ(datos.size(), GetParam().validos);
    EXPECT_FALSE(errores.empty());
}

// "pictures/../../x.png" begins with the right folder and climbs out afterwards, so checking the
// beginning of the path is not enough. Of two entries named "A" one remains. The long name has 22
// characters.
const CasoMalo kMalos[] = {
    {"NotJson", "{not json", 0},
    {"NoList", R"({"bots": []})", 0},
    {"ListNotArray", R"({"lDatosBotsDisponibles": 3})", 0},
    {"PathOutsidePictures",
     R"({"lDatosBotsDisponibles": [{"sNombre": "A", "sprite": "../secure_prefs.json"},
                                    {"sNombre": "B", "sprite": "pictures/bot_2.png"}]})",
     1},
    {"PathClimbingOut", R"({"lDatosBotsDisponibles": [{"sNombre": "A", "sprite": "pictures/../../x.png"}]})", 0},
    {"EmptyName", R"({"lDatosBotsDisponibles": [{"sNombre": "", "sprite": "pictures/bot_1.png"}]})", 0},
    {"LongName",
     R"({"lDatosBotsDisponibles": [{"sNombre": "AVeryLongBotNameIndeed", "sprite": "pictures/bot_1.png"}]})", 0},
    {"LevelZero", R"({"lDatosBotsDisponibles": [{"sNombre": "A", "sprite": "pictures/bot_1.png", "nivel": 0}]})", 0},
    {"DuplicateName",
     R"({"lDatosBotsDisponibles": [{"sNombre": "A", "sprite": "pictures/bot_1.png"},
                                    {"sNombre": "A", "sprite": "pictures/bot_2.png"}]})",
     1},
    {"EntryNotObject", R"({"lDatosBotsDisponibles": ["Misu"]})", 0},
};

INSTANTIATE_TEST_SUITE_P(Casos, ContenidoMalo, ::testing::ValuesIn(kMalos),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(ContenidoBots, AMissingOrUselessFileGivesTheBuiltInCharacters) {
    const auto dir = std::filesystem::temp_directory_path() / "bingo_salabots_contenido";
    std::filesystem::create_directories(dir / "content");
    engine::Assets::SetRoot(dir);
    // A file left behind by an interrupted run would spoil the missing-file case.
    std::filesystem::remove(dir / "content/bots.json");
    EXPECT_EQ(ContenidoBots::Cargar().size(), ContenidoBots::PorDefecto().size());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // Cargar reads it. Its only entry has an empty name, so nothing usable remains and the
    // built-in list steps in, marked like loaded characters.
    std::ofstream(dir / "content/bots.json") << R"({"lDatosBotsDisponibles": [{"sNombre": ""}]})";
    const auto datos = ContenidoBots::Cargar();
    ASSERT_EQ(datos.size(), ContenidoBots::PorDefecto().size());
    EXPECT_EQ(datos[0]->sNombre, ContenidoBots::NombreConMarca(ContenidoBots::PorDefecto()[0].sNombre, "BOT"));
    engine::Assets::SetRoot({});
    std::filesystem::remove_all(dir);
}

} // namespace
