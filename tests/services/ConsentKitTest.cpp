// The game's own consent kit: the consent regions, the locale's country, and the gate run with
// it through the manager, the form drawn by a fake presenter, the choice kept across launches.
#include "services/AdsFakes.h"

#include "engine/DataDir.h"
#include "engine/EncryptedPrefs.h"
#include "engine/Engine.h"
#include "engine/HeadlessClock.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "platform/Locale.h"
#include "services/NetworkManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace adstest;
namespace fs = std::filesystem;

// The match is exact on two upper-case letters: "de" and "DEU" are refused although DE is in the
// list. A caller with a lower-case code must convert it first.
TEST(ConsentRegions, TheEconomicAreaTheUnitedKingdomAndSwitzerland) {
    for (const char* in : {"DE", "FR", "CZ", "IS", "LI", "NO", "GB", "CH", "SE", "PL"})
        EXPECT_TRUE(Brevant::IsConsentRegion(in)) << in;
    for (const char* out : {"US", "RU", "BR", "TR", "de", "gb", "", "DEU"})
        EXPECT_FALSE(Brevant::IsConsentRegion(out)) << out;
}

// The country is what follows the underscore, cut before a "." or "@" and put in upper case, so
// "en_gb@euro" gives GB. It must be exactly two letters: "x_ABC" and "de_1A" give no country, and
// neither does a name without an underscore, such as "C.UTF-8".
TEST(LocaleCountry, TheCountryPartOfALocaleName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"de_DE.UTF-8", "DE"},   {"pt_BR", "BR"},         {"en_gb@euro", "GB"}, {"sr_RS@latin", "RS"},
        {"C", std::nullopt},     {"POSIX", std::nullopt}, {"en", std::nullopt}, {"C.UTF-8", std::nullopt},
        {"x_ABC", std::nullopt}, {"de_1A", std::nullopt}};
    for (const auto& [locale, country] : cases)
        EXPECT_EQ(platform::CountryOfLocale(locale), country) << locale;
}

class HouseConsentTest : public ::testing::Test {
protected:
    HouseConsentTest() {
        dir = fs::temp_directory_path() / ("consent-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        engine::SetDataDir(dir);
        // Both shared stores are dropped after the data directory changes, so that neither carries
        // over what an earlier test had open.
        engine::PlayerPrefs::ResetShared();
        engine::EncryptedPrefs::CloseShared();
    }
    ~HouseConsentTest() override {
        // The presenter is a member of this fixture, so the global pointer must not outlive it.
        Brevant::AdPresenter::Set(nullptr);
        clock.reset();
        eng.reset();
        engine::EncryptedPrefs::CloseShared();
        engine::PlayerPrefs::ResetShared();
        engine::SetDataDir({});
        fs::remove_all(dir);
    }

    /// One launch of the game in `country`; returns its manager after start-up.
    Brevant::AdsManager& Launch(const std::string& country) {
        clock.reset();
        eng.reset();
        eng = std::make_unique<engine::Engine>();
        clock = std::make_unique<engine::HeadlessClock>(*eng, 0.1);
        engine::Node& node = eng->Scenes().ActiveScene().Root().AddChild("Ads");
        node.AddComponent<Brevant::NetworkManager>().reachabilitySource = [] {
            return Brevant::NetworkReachability::ReachableViaLocalAreaNetwork;
        };
        // No consentKit is assigned, so the manager runs the gate with its own default kit. The
        // remote config below holds no values.
        auto& ads = node.AddComponent<Brevant::AdsManager>();
        ads.m_adsToUse.fill(true);
        ads.m_detectANR = false;
        ads.remoteConfigReady = [] { return true; };
        ads.remoteConfig = [](const std::string&) { return cloud::RemoteValue{}; };
        // Captured by value because the manager keeps the function after Launch has returned.
        ads.countryCode = [country] { return std::optional<std::string>(country); };
        node.AddComponent<FakeNetwork>(AdsNetworkType::PRIMARY, std::vector<AdFormat>{AdFormat::REWARDED});
        // Four frames are enough for start-up to finish, unless the consent form is left
        // unanswered.
        clock->Step(4);
        // The reference is good until the next Launch, which destroys the engine that owns the
        // manager.
        return ads;
    }

    fs::path dir;
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::HeadlessClock> clock;
    FakePresenter presenter;
};

TEST_F(HouseConsentTest, OutsideTheRegionsNoFormAndPersonalisedAds) {
    Brevant::AdPresenter::Set(&presenter);
    auto& ads = Launch("US");
    EXPECT_TRUE(ads.IsInitialized());
    EXPECT_EQ(presenter.consentForms, 0);
    EXPECT_FALSE(ads.IsConsentFormModificationEnabled());
    EXPECT_TRUE(ads.PersonalizedAdsAllowed());
}

TEST_F(HouseConsentTest, InsideTheFormAsksOnceAndTheChoiceIsKeptForLaterLaunches) {
    Brevant::AdPresenter::Set(&presenter);
    // The presenter answers the form with a refusal. Start-up still completes; the refusal only
    // takes personalised ads away.
    presenter.consentChoice = false;
    auto& first = Launch("DE");
    EXPECT_EQ(presenter.consentForms, 1);
    EXPECT_TRUE(first.IsInitialized());
    EXPECT_FALSE(first.PersonalizedAdsAllowed());
    EXPECT_TRUE(first.IsUserUnderGDPR());
    EXPECT_TRUE(first.IsConsentFormModificationEnabled());
    // Only the engine and its components are rebuilt. The form count staying at 1 shows that the
    // second manager found the stored answer.
    auto& second = Launch("DE");
    EXPECT_EQ(presenter.consentForms, 1) << "an answered choice is not asked again";
    EXPECT_TRUE(second.IsInitialized());
    EXPECT_FALSE(second.PersonalizedAdsAllowed());
    // The privacy-options button asks again; the new choice holds from then on.
    presenter.consentChoice = true;
    // Asking on purpose bypasses the stored answer, so the count goes to 2 and the refusal is
    // replaced by consent.
    second.ShowConsentForm();
    clock->Step(2);
    EXPECT_EQ(presenter.consentForms, 2);
    EXPECT_TRUE(second.PersonalizedAdsAllowed());
}

TEST_F(HouseConsentTest, TheGateWaitsForThePlayersAnswer) {
    Brevant::AdPresenter::Set(&presenter);
    // With no scripted choice the presenter holds the answer callback in pendingConsent, so
    // start-up stays PENDING until the test calls it.
    presenter.consentChoice = std::nullopt;
    auto& ads = Launch("CH");
    EXPECT_EQ(ads.initializationStatus(), Brevant::InitializationStatus::PENDING);
    EXPECT_FALSE(ads.IsConsentProcessCompleted());
    ASSERT_TRUE(presenter.pendingConsent);
    presenter.pendingConsent(true);
    clock->Step(2);
    EXPECT_TRUE(ads.IsInitialized());
    EXPECT_TRUE(ads.PersonalizedAdsAllowed());
}

// No presenter is set, so there is nothing to draw the form. The missing answer does not block
// start-up and is treated as no consent to personalised ads.
TEST_F(HouseConsentTest, InsideWithoutAFormViewAdsGoOnNonPersonalised) {
    auto& ads = Launch("GB");
    EXPECT_TRUE(ads.IsInitialized());
    EXPECT_FALSE(ads.PersonalizedAdsAllowed());
}

} // namespace
