/*
 * Decides whether a game may start with the cards in the wallet and whether today's gift is due.
 * The card count lives in GameManager and the last day seen in the preferences, so nothing is kept
 * here but the change signal. Both the free card and outside callers add through AddCartones,
 * which announces the new total.
 */
#include "progress/wallet/Cartera.h"

#include "engine/Log.h"
#include "progress/wallet/Ctrl_Cartones1VezDia.h"
#include "progress/wallet/Ctrl_MasCartones.h"
#include "progress/wallet/Ctrl_SinCartones.h"
#include "progress/wallet/ShortNotice.h"
#include "services/ads/AdsManager.h"
#include "shell/GameManager.h"
#include "shell/PrefsKeys.h"

#include <ctime>

// 5 March 2024 becomes 20240305. Real dates give distinct codes that grow with the calendar, and
// none of them is 0.
int32_t Cartera::CodigoDia(int32_t anio, int32_t mes, int32_t dia) { return anio * 10000 + mes * 100 + dia; }

int32_t Cartera::CodigoDiaHoy() {
    const std::time_t ahora = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&ahora, &local)) {
        engine::Log().warn("Cartera: the local date is not available");
        // Zero stands for no date, and ComprobarPrimeraVezDia then leaves the stored day alone.
        return 0;
    }
    return CodigoDia(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool Cartera::ComprobarTenerCartones(Ctrl_SinCartones* sinCartones, Ctrl_MasCartones* masCartones) {
    if (!GameManager::Instance) {
        engine::Log().warn("ComprobarTenerCartones: no GameManager");
        return false;
    }
    if (GameManager::Instance->ObtNumCartones() > 0)
        return true;
    auto& ads = Brevant::AdsManager::Instance();
    if (sinCartones && ads.IsRewardedInterstitialAdLoaded()) {
        sinCartones->Mostrar();
        return false;
    }
    if (masCartones && ads.IsRewardedAdLoaded()) {
        masCartones->Mostrar();
        return false;
    }
    // Play never stops: with no ad to offer, the player gets one card.
    AddCartones(kCartonGratis);
    engine::Log().info("Wallet: empty and no ad ready, one free card");
    ShortNotice::Post("aviso_carton_gratis");
    return true;
}

bool Cartera::ComprobarPrimeraVezDia(Ctrl_Cartones1VezDia* popup, int32_t hoy) {
    const int32_t guardado = GetPref(PrefsKeys::ultimo_daily);
    if (hoy <= 0) {
        // Without a local date nothing can be compared, and nothing stored is touched.
        if (popup)
            popup->Ocultar();
        return false;
    }
    if (guardado <= 0) {
        // A new installation: today becomes the first day, and the gift starts tomorrow.
        SetPref(PrefsKeys::ultimo_daily, hoy, ePrefSave::Now);
        if (popup)
            popup->Ocultar();
        return false;
    }
    if (guardado != hoy) {
        // Saved before the popup opens, so another check on the same day finds equal codes and
        // gives no second gift.
        SetPref(PrefsKeys::ultimo_daily, hoy, ePrefSave::Now);
        if (popup)
            popup->Mostrar();
        return true;
    }
    if (popup)
        popup->Ocultar();
    return false;
}

void Cartera::AddCartones(int32_t numCartones) {
    if (!GameManager::Instance) {
        engine::Log().warn("Cartera: no GameManager, {} cards not added", numCartones);
        return;
    }
    GameManager::Instance->AddCartones(numCartones);
    // The count is read back after the addition, so listeners receive the wallet's total and not
    // the amount added.
    Cambiada().Emit(GameManager::Instance->ObtNumCartones());
}

engine::Signal<int32_t>& Cartera::Cambiada() {
    // Created on the first call, so listeners can connect before any card is added.
    static engine::Signal<int32_t> signal;
    return signal;
}
