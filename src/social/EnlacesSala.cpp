/*
 * Extracts the room code from a game link and holds it until it is taken; it also builds
 * invitation addresses from the cloud address. The installed handler passes each link to Recibir,
 * which stores the code and then raises the signal. A listener, or code that starts later,
 * collects it with TomarPendiente. There is one slot, so links do not queue.
 */
#include "social/EnlacesSala.h"

#include "engine/Log.h"
#include "engine/Trace.h"
#include "shell/GameManager.h"

#include <algorithm>

namespace {

std::optional<std::string>& PendienteMut() {
    static std::optional<std::string> pendiente;
    return pendiente;
}

bool EsCaracterHost(char c) {
    // Colon and brackets let a port or an IPv6 address through.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == ':' || c == '[' || c == ']';
}

} // namespace

std::optional<std::string> EnlacesSala::CodigoDeEnlace(std::string_view url) {
    if (url.substr(0, kEsquema.size()) != kEsquema)
        return std::nullopt;
    url.remove_prefix(kEsquema.size());
    const std::size_t q = url.find(kParametro);
    if (q == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = url.substr(0, q);
    if (!std::all_of(host.begin(), host.end(), EsCaracterHost))
        return std::nullopt;
    return std::string(url.substr(q + kParametro.size()));
}

std::string EnlacesSala::EnlaceInvitacion(const std::string& direccion, const std::string& codigo) {
    return direccion + std::string(kParametro) + codigo;
}

std::string EnlacesSala::DireccionInvitacion(const std::string& cloudUrl) {
    std::string base = cloudUrl;
    if (base.rfind("ws://", 0) == 0)
        base = "http://" + base.substr(5);
    else if (base.rfind("wss://", 0) == 0)
        base = "https://" + base.substr(6);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/invite";
}

void EnlacesSala::Instalar() { GameManager::DeepLinkHandler() = onDeepLinkActivated; }

void EnlacesSala::onDeepLinkActivated(GameManager&, const std::string& url) { Recibir(url); }

void EnlacesSala::Recibir(const std::string& url) {
    engine::Log().info("onDeepLinkActivated {}", url);
    auto codigo = CodigoDeEnlace(url);
    if (!codigo)
        return;
    engine::Log().info("onDeepLinkActivated IF DENTRO");
    // The newest link wins: the player followed it last.
    PendienteMut() = *codigo;
    engine::Trace::Emit("deeplink_kept", {{"code", *codigo}});
    // Raised after the code is stored, so a listener can take it at once.
    LlegoEnlace().Emit();
}

const std::optional<std::string>& EnlacesSala::Pendiente() { return PendienteMut(); }

std::optional<std::string> EnlacesSala::TomarPendiente() {
    auto codigo = std::move(PendienteMut());
    // Moving out of an optional leaves it engaged, so without the reset Pendiente would still
    // report a link.
    PendienteMut().reset();
    return codigo;
}

engine::Signal<>& EnlacesSala::LlegoEnlace() {
    static engine::Signal<> signal;
    return signal;
}
