#pragma once
// The run's services: the framework's long-lived objects (made once by the instancer in the first
// scene), the cloud client they reach, the sign-in, and the photo loader.

#include <string>

namespace cloud {
class Client;
}
namespace engine {
class Node;
}

namespace app {

struct ServicesConfig {
    cloud::Client* client = nullptr; ///< null: no cloud at all this run
    std::string cloudUrl;            ///< the client's address, for the reachability probe
    std::string launchUrl;           ///< the link the game was opened with (install source)
    std::string appVersion;
    float networkCheckSeconds = 2.0f;
    // Ads
    std::string adsUrl;         ///< the primary house-ad server (the game's cloud); empty: none
    std::string fallbackAdsUrl; ///< the fallback house-ad server; empty: its loads fail
    std::string country;        ///< the device's country for the consent decision; empty: the locale's
    bool testAds = false;       ///< ask for the "house-test-" units
    bool adsFromStart = false;  ///< no ad-free start for a new player (test runs)
};

/// Sets what the services use; call once before the first scene loads.
void ConfigureServices(const ServicesConfig& config);
/// Adds the instancer of the services' objects to a scene (the first one).
void AddServicesInstancer(engine::Node& root);
/// Frees what ConfigureServices made (before the client closes).
void ShutdownServices();

} // namespace app
