/*
 * Asks the platform for an in-app review and opens the store page when the request or the launch
 * fails, or when the focus was not lost. Start keeps a single instance across scenes and installs
 * the handler through which the game manager reaches Rate. The coroutine then makes two
 * callback-based calls in order, request and launch, and waits for each answer through one shared
 * state. Focus changes reach it through abrirUrl, set when a flow starts and cleared when the
 * application loses focus.
 */
#include "menu/RateNativo.h"

#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/SceneManager.h"
#include "menu/EnlacesMenu.h"
#include "menu/OpenPage.h"
#include "platform/AppFocus.h"
#include "platform/InAppReview.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"

RateNativo* RateNativo::Instance = nullptr;

RateNativo::RateNativo() : androidRateUrl(EnlacesMenu::kPrefijoTienda), sIdAplicacion(EnlacesMenu::kIdAplicacion) {}

RateNativo::~RateNativo() = default;

void RateNativo::Start() {
    // A second copy leaves before it subscribes or installs the handler, so the first instance
    // keeps both.
    if (Instance && Instance != this) {
        m_duplicate = true;
        enabled = false;
        GetNode().Destroy();
        return;
    }
    Instance = this;
    engine::SceneManager::DontDestroyOnLoad(GetNode());
    _reviewManager = platform::InAppReview::Create();
    Listen(platform::AppFocus::Changed(), [this](bool hasFocus) { OnApplicationFocus(hasFocus); });
    // The manager's rating request lands here from now on.
    GameManager::RateHandler() = [] {
        Brevant::AdsManager::Instance().SetAppPausedInternally();
        // The handler captures nothing and looks Instance up on each call, so it can outlive this
        // component.
        if (RateNativo::Instance)
            RateNativo::Instance->Rate();
        else
            engine::Log().warn("RateApp: no rating flow is live");
    };
}

void RateNativo::OnDestroy() {
    // A destroyed duplicate must not clear the pointer to the live instance.
    if (Instance == this)
        Instance = nullptr;
}

void RateNativo::Rate() { StartRoutine(InitAndroidRateFlowRequestOperation()); }

void RateNativo::OnApplicationFocus(bool hasFocus) {
    if (!hasFocus)
        abrirUrl = false;
}

void RateNativo::AbrirPaginaTienda() {
    const std::string url = androidRateUrl + sIdAplicacion;
    if (url.empty())
        return;
    OpenGamePage(url);
}

engine::Routine RateNativo::InitAndroidRateFlowRequestOperation() {
    androidRateRequested = true;
    abrirUrl = true;
    if (!_reviewManager)
        _reviewManager = platform::InAppReview::Create();

    // Answers may arrive after this component is gone; they only touch this shared state.
    struct Respuesta {
        bool lista = false;
        platform::ReviewAnswer answer;
        std::string errorLanzar;
    };
    auto r = std::make_shared<Respuesta>();
    _reviewManager->RequestReviewFlow([r](platform::ReviewAnswer answer) {
        r->answer = std::move(answer);
        r->lista = true;
    });
    // Awaited by name: a capturing wait cannot be awaited as a temporary (see engine/Routine.h).
    auto answered = engine::WaitUntil([r] { return r->lista; });
    co_await answered;
    if (!r->answer.Ok()) {
        engine::Log().info("RateNativo: review flow request failed ({}); opening the store page", r->answer.error);
        AbrirPaginaTienda();
        androidRateRequested = false;
        co_return;
    }
    const platform::ReviewInfo info = r->answer.info;
    co_await engine::NextFrame();

    // The same wait serves the second answer; without this reset it would end at once on the first
    // one.
    r->lista = false;
    _reviewManager->LaunchReviewFlow(info, [r](std::string error) {
        r->errorLanzar = std::move(error);
        r->lista = true;
    });
    co_await answered;
    if (!r->errorLanzar.empty()) {
        engine::Log().info("RateNativo: review flow failed ({}); opening the store page", r->errorLanzar);
        AbrirPaginaTienda();
        androidRateRequested = false;
        co_return;
    }
    // Gives the focus change time to arrive and clear abrirUrl before it is tested.
    co_await engine::WaitForSecondsRealtime(0.25f);
    // The review window takes the focus when it shows; still set means it never appeared.
    if (abrirUrl)
        AbrirPaginaTienda();
    androidRateRequested = false;
}
