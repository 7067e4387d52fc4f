#pragma once
// The card wallet's checks: the menu's check before a game, the daily gift check and the day
// code, plus the notice the wallet popups raise after they change the wallet.

#include "engine/Signal.h"

#include <cstdint>

class Ctrl_Cartones1VezDia;
class Ctrl_MasCartones;
class Ctrl_SinCartones;

struct Cartera {
    /// Cards of the free refill given when the wallet is empty and no ad is ready.
    static constexpr int32_t kCartonGratis = 1;
    /// Cards of a rewarded ad in the more-cards and out-of-cards popups.
    static constexpr int32_t kCartonesRewarded = 4;

    /// year × 10000 + month × 100 + day.
    static int32_t CodigoDia(int32_t anio, int32_t mes, int32_t dia);
    /// Today's day code from the device's local date.
    static int32_t CodigoDiaHoy();

    /// The check before a game (play alone, play with friends): true when the player may go
    /// on. An empty wallet opens the out-of-cards popup when a rewarded interstitial is ready,
    /// else the more-cards popup when a rewarded ad is ready (answering false), else gives the
    /// free card (answering true). A null popup is skipped as if its ad were not ready.
    static bool ComprobarTenerCartones(Ctrl_SinCartones* sinCartones, Ctrl_MasCartones* masCartones);

    /// The daily check at the menu's start: true when the daily gift popup was shown. A new
    /// installation (no day code stored) stores today's code without a gift, so the gift comes
    /// from the next day on.
    static bool ComprobarPrimeraVezDia(Ctrl_Cartones1VezDia* popup, int32_t hoy);
    static bool ComprobarPrimeraVezDia(Ctrl_Cartones1VezDia* popup) {
        return ComprobarPrimeraVezDia(popup, CodigoDiaHoy());
    }

    /// Adds to the wallet through GameManager and raises Cambiada() with the new count.
    static void AddCartones(int32_t numCartones);
    /// Raised with the new wallet after a wallet popup or the free card changed it (the menu's
    /// card counter listens).
    static engine::Signal<int32_t>& Cambiada();
};
