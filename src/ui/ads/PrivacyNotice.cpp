/*
 * Decides at the popup's Start whether the player must see the privacy notice, and otherwise
 * removes the popup unseen. Build makes all nodes with the curtain and window hidden; Start reads
 * the stored preference, then the country, and either freezes time and shows them or closes and
 * stores the preference. Accepting releases time, saves and closes. Closing destroys the popup's
 * node, so the component must not be used afterwards.
 */
#include "ui/ads/PrivacyNotice.h"

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/Node.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "platform/Locale.h"
#include "platform/OpenUrl.h"
#include "services/ads/AdsManager.h"
#include "services/ads/ConsentKit.h"
#include "ui/ConstruirUI.h"
#include "ui/EstiloMesa.h"
#include "ui/ads/AdLook.h"
#include "ui/ads/ConsentForm.h"

#include <algorithm>
#include <cctype>
#include <utility>

using namespace engine;
namespace E = EstiloMesa;

namespace AdViews {

namespace {

// The notice's text area in its window, from the top.
constexpr float kTextTop = 150.0f;
constexpr float kTextHeight = 500.0f;

CountrySource& Source() {
    static CountrySource source;
    return source;
}

} // namespace

bool IsInConsentRegion(std::string_view country) {
    std::string cc(country);
    // The region check gets upper case, so "de" is looked up as "DE". The unsigned char parameter
    // matters because toupper is undefined for negative char values.
    std::transform(cc.begin(), cc.end(), cc.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return Brevant::IsConsentRegion(cc);
}

// A source set through SetCountrySource comes first, then the ad manager's country function, then
// the locale. The first one that is set decides alone: if it names no country the result is empty
// and the next is not asked.
std::string DeviceCountry() {
    if (Source())
        return Source()();
    // The ad manager's region (--country) when the command line set one, else the locale's.
    if (const auto& code = Brevant::AdsManager::Instance().countryCode)
        return code().value_or(std::string());
    return platform::LocaleCountry().value_or(std::string());
}

void SetCountrySource(CountrySource source) { Source() = std::move(source); }

GDPR& GDPR::Build(Node& parent) {
    Node& root = UI::Nodo(parent, kNodeName, kDesignSize * 0.5f, kDesignSize);
    auto& gdpr = root.AddComponent<GDPR>();
    Node& curtain = UI::Nodo(root, "Cortina", kDesignSize * 0.5f, kDesignSize);
    UI::Forma(curtain, Image::Shape::Rect, E::kVelo, 0, true);
    Node& window = UI::PanelConBorde(root, "Ventana", {360, 640}, {640, 860}, 40, E::kPanel, E::kOro, 4);
    Node& icon = UI::Nodo(window, "Icono", {320, 80}, {96, 96});
    UI::Forma(icon, Image::Shape::Circle, E::kPanelBorde);
    Node& glyph = UI::Nodo(icon, "Glifo", {48, 48}, {80, 80});
    UI::Texto(glyph, "\u2713", 52, E::kOro, true);
    Node& text = UI::Nodo(window, "Texto", {320, kTextTop + kTextHeight * 0.5f}, {570, kTextHeight});
    gdpr.GDPRText = &UI::Texto(text, "", 28, Color::White());
    gdpr.GDPRText->wrap = true;
    gdpr.GDPRText->align = TextAlign::Left;
    gdpr.GDPRText->valign = TextVAlign::Top;
    // The link closes the third paragraph: it sits right under the text (see SetTexts).
    Node& link = UI::Nodo(window, "Enlace", {320, kTextTop + kTextHeight + 24}, {570, 48});
    gdpr.linkText = &UI::Texto(link, "", 28, Color::Hex(0x7CC4FF), true);
    gdpr.linkText->align = TextAlign::Left;
    GDPR* self = &gdpr;
    UI::AlPulsar(link, [self] { self->OpenPrivacyPolicy(); });
    Node& accept =
        Pill(window, "Aceptar", {320, 780}, {360, 96}, E::kOro, "", 36, E::kNumero, [self] { self->AcceptGDPR(); });
    gdpr.acceptButtonText = accept.Find("Texto")->GetComponent<Label>();
    gdpr.blackCurtain = &curtain;
    gdpr.GDPRWindow = &window;
    // Only the two children are hidden; the root stays active so that Start can run and decide.
    curtain.SetActive(false);
    window.SetActive(false);
    return gdpr;
}

void GDPR::Start() {
    PlayerPrefs& prefs = PlayerPrefs::Shared();
    if (prefs.GetInt(kPrefShown, 0) != 0)
        return Close();
    localeCountry = DeviceCountry();
    if (IsInConsentRegion(localeCountry)) {
        Time::SetTimeScale(0.0f);
        // The texts are set before the window is shown, so the link is already in its place when
        // it appears.
        SetTexts();
        blackCurtain->SetActive(true);
        GDPRWindow->SetActive(true);
        m_open = true;
        return;
    }
    Close();
    // Still valid after Close, because prefs refers to the shared store and not to a member of the
    // component being destroyed.
    prefs.SetInt(kPrefShown, 1);
    prefs.Save();
}

void GDPR::SetTexts() {
    // Spanish, French, Portuguese and Italian have their own notice; the other languages read
    // the English one (the text table holds it in their columns).
    GDPRText->text =
        Text("gdpr_p1", "We take the protection of your personal data very seriously so we don\u2019t collect any "
                        "sensitive data. You can play and have fun in a safe way.") +
        "\n\n" +
        Text("gdpr_p2", "We use identifiers to provide product support, analyze errors, offer game statistics and "
                        "serve relevant ads.") +
        "\n\n" + Text("gdpr_p3", "To continue, please accept our ");
    linkText->text = Text("gdpr_link", "Usage Data Policy.");
    // The link follows the measured text: a height of 300 puts it at 150 + 300 + 24 = 474. The cap
    // of 500 keeps it at 674 or higher up, clear of the accept button.
    const float used = std::min(kTextHeight, GDPRText->Fit().size.y);
    linkText->GetNode().position.y = kTextTop + used + 24;
    acceptButtonText->text = Text("gdpr_accept", "Accept");
}

void GDPR::AcceptGDPR() {
    // Time goes to normal speed, not to whatever scale was in force before the notice opened.
    Time::SetTimeScale(1.0f);
    PlayerPrefs& prefs = PlayerPrefs::Shared();
    prefs.SetInt(kPrefShown, 1);
    prefs.Save();
    Close();
}

void GDPR::OpenPrivacyPolicy() { platform::OpenUrl(kPrivacyPolicyUrl); }

void GDPR::Close() {
    m_open = false;
    if (blackCurtain)
        blackCurtain->SetActive(false);
    if (GDPRWindow)
        GDPRWindow->SetActive(false);
    // A node already on its way out is not destroyed a second time.
    if (!GetNode().IsPendingDestroy())
        GetNode().Destroy();
}

} // namespace AdViews
