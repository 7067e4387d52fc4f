/*
 * Checks the typed preference keys on top of the two stores, the plain one and the encrypted one:
 * their defaults, which store each key goes to, and when a write reaches disk. A write saves at
 * once unless it is marked Later, in which case it stays in memory until SavePrefs is called for
 * that store. Tests imitate a new run with ResetStores followed by OpenShared, in that order, so
 * that values are read from file again. The last two tests need no engine and look at how
 * environment variables feed the settings and the system language.
 */
#include "ShellFixture.h"

#include "shell/PrefsKeys.h"
#include "shell/ShellSettings.h"

namespace {

// No GameManager runs here to open the encrypted store, so the fixture opens it with the default
// password and salt.
class PrefsKeysTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        engine::EncryptedPrefs::OpenShared(ShellSettings::kDefaultPrefsPassword, ShellSettings::kDefaultPrefsSalt);
    }
};

TEST_F(PrefsKeysTest, NewInstallationReadsEveryDefault) {
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 5);
    EXPECT_EQ(GetPref(PrefsKeys::exp), 0);
    // The caller passes the default for this key, because more than one placeholder name is in
    // use.
    EXPECT_EQ(GetPref(PrefsKeys::nombre, PrefsKeys::kNombreSinNombre), "--sinnombre");
    EXPECT_EQ(GetPref(PrefsKeys::perfil_creado), 0);
    EXPECT_EQ(GetPref(PrefsKeys::ultimo_daily), 0);
    EXPECT_EQ(GetPref(PrefsKeys::idAmigos), "");
    EXPECT_FLOAT_EQ(GetPref(PrefsKeys::velocidadBolas), 1.0f);
    EXPECT_EQ(GetPref(PrefsKeys::musica), 1);
    EXPECT_EQ(GetPref(PrefsKeys::voces), 1);
    EXPECT_EQ(GetPref(PrefsKeys::PP_audioOnOff), 1);
    // Goes through pointers to the key objects, so a failure can print the name of the key
    // concerned.
    for (const PrefInt* key :
         {&PrefsKeys::num_partidas, &PrefsKeys::rate, &PrefsKeys::premios_tuto, &PrefsKeys::tuto_bingo,
          &PrefsKeys::GDPR_SHOWN, &PrefsKeys::splashFlagA, &PrefsKeys::splashFlagB})
        EXPECT_EQ(GetPref(*key), 0) << key->key;
}

TEST_F(PrefsKeysTest, EachKeyLivesInItsOwnStore) {
    SetPref(PrefsKeys::cartones, 12);
    SetPref(PrefsKeys::nombre, "bingo1234");
    SetPref(PrefsKeys::velocidadBolas, 1.5f);
    SetPref(PrefsKeys::musica, 0);
    // Each key is looked up in both stores: a value written to the wrong one would still read back
    // correctly through GetPref.
    EXPECT_TRUE(engine::EncryptedPrefs::Shared().HasKey("cartones"));
    EXPECT_FALSE(engine::PlayerPrefs::Shared().HasKey("cartones"));
    EXPECT_TRUE(engine::PlayerPrefs::Shared().HasKey("musica"));
    EXPECT_FALSE(engine::EncryptedPrefs::Shared().HasKey("musica"));
    // Written with an immediate save: a new run reads them.
    ResetStores();
    engine::EncryptedPrefs::OpenShared(ShellSettings::kDefaultPrefsPassword, ShellSettings::kDefaultPrefsSalt);
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 12);
    EXPECT_EQ(GetPref(PrefsKeys::nombre, PrefsKeys::kNombreNoName), "bingo1234");
    EXPECT_FLOAT_EQ(GetPref(PrefsKeys::velocidadBolas), 1.5f);
    EXPECT_EQ(GetPref(PrefsKeys::musica), 0);
}

TEST_F(PrefsKeysTest, LaterWritesWaitForASave) {
    SetPref(PrefsKeys::exp, 300, ePrefSave::Later);
    EXPECT_EQ(GetPref(PrefsKeys::exp), 300);
    // Dropping the stores does not save them, so the 300 written above is lost and the default of
    // 0 comes back.
    ResetStores();
    engine::EncryptedPrefs::OpenShared(ShellSettings::kDefaultPrefsPassword, ShellSettings::kDefaultPrefsSalt);
    EXPECT_EQ(GetPref(PrefsKeys::exp), 0);
    SetPref(PrefsKeys::exp, 300, ePrefSave::Later);
    // Saving is done per store, and exp lives in the encrypted one.
    EXPECT_TRUE(SavePrefs(ePrefStore::Encrypted));
    ResetStores();
    engine::EncryptedPrefs::OpenShared(ShellSettings::kDefaultPrefsPassword, ShellSettings::kDefaultPrefsSalt);
    EXPECT_EQ(GetPref(PrefsKeys::exp), 300);
}

TEST_F(PrefsKeysTest, EncryptedStoreUsedBeforeOpeningTouchesNoFile) {
    // Undoes the opening done by the fixture. Writes made in this state are kept in memory and
    // neither open the store nor create its file.
    engine::EncryptedPrefs::CloseShared();
    SetPref(PrefsKeys::cartones, 1);
    EXPECT_EQ(GetPref(PrefsKeys::cartones), 1); // answered in memory
    EXPECT_FALSE(engine::EncryptedPrefs::IsSharedOpen());
    EXPECT_FALSE(std::filesystem::exists(dataDir / "secure_prefs.json"));
}

TEST(ShellSettingsTest, PasswordAndSaltComeFromTheEnvironmentOrTheirDefaults) {
    EXPECT_EQ(std::string(ShellSettings::kDefaultPrefsPassword).size(), 9u);
    EXPECT_EQ(std::string(ShellSettings::kDefaultPrefsSalt).size(), 18u);
    ::setenv(ShellSettings::kPasswordEnv, "envpassword", 1);
    // The settings copy the variable at this moment, so s keeps "envpassword" after it is unset.
    // The later call sees the default again.
    ShellSettings s = ShellSettings::FromEnvironment();
    ::unsetenv(ShellSettings::kPasswordEnv);
    EXPECT_EQ(s.prefsPassword, "envpassword");
    EXPECT_EQ(s.prefsSalt, ShellSettings::kDefaultPrefsSalt);
    EXPECT_EQ(ShellSettings::FromEnvironment().prefsPassword, ShellSettings::kDefaultPrefsPassword);
}

TEST(SystemLanguageEnvTest, LocaleEnvironmentNamesTheSystemLanguage) {
    // All four variables are cleared first, so that one set on the machine can't decide the result
    // in place of LANG.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    // An empty optional marks a variable that was not set, as opposed to one set to empty text.
    // The text is copied because later changes to the environment may invalidate what getenv
    // returned.
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(n);
    }
    ::setenv("LANG", "pt_BR.UTF-8", 1);
    const LanguageCode got = Texts::GetSystemLanguage();
    ::setenv("LANG", "de_DE.UTF-8", 1);
    const LanguageCode german = Texts::GetSystemLanguage();
    ::unsetenv("LANG");
    const std::string none = Texts::SystemLanguageName();
    // The environment is restored before the checks, which is why the results were stored in
    // variables first.
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
    EXPECT_EQ(got, LanguageCode::PT);
    // As with the system name "German", a German locale leads to EN.
    EXPECT_EQ(german, LanguageCode::EN);
    EXPECT_EQ(none, "Unknown");
}

} // namespace
