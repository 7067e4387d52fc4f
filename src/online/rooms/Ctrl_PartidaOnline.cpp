#include "online/rooms/Ctrl_PartidaOnline.h"

#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Trace.h"

Ctrl_PartidaOnline* Ctrl_PartidaOnline::Instance = nullptr;

namespace {
int32_t g_subidasRanking = 0;
std::string g_idUsuario;
} // namespace

void Ctrl_PartidaOnline::Awake() {
    if (Instance && Instance != this) {
        GetNode().Destroy();
        return;
    }
    Instance = this;
}

void Ctrl_PartidaOnline::OnDestroy() {
    if (Instance == this)
        Instance = nullptr;
}

void Ctrl_PartidaOnline::SubirRanking(const std::string& sNombre, int32_t iExp) {
    ++g_subidasRanking;
    engine::Log().info(">>SubirRanking");
    engine::Trace::Emit("ranking_upload", {{"name", sNombre}, {"exp", iExp}});
    if (auto& writer = RankingWriter())
        writer(sNombre, iExp);
}

std::function<void(const std::string&, int32_t)>& Ctrl_PartidaOnline::RankingWriter() {
    static std::function<void(const std::string&, int32_t)> writer;
    return writer;
}

void Ctrl_PartidaOnline::SalirPartida() {
    if (!Instance || Instance->sIdPartidaAct.empty())
        return;
    // Leaving a room deletes the member document; that arrives with the cloud client.
    engine::Log().info("SalirPartida {}", Instance->sIdPartidaAct);
    Instance->sIdPartidaAct.clear();
}

void Ctrl_PartidaOnline::ActualizarNumerosSalidos(const std::vector<int32_t>& lBolasSalidas) {
    if (!Instance || Instance->sIdPartidaAct.empty())
        return;
    engine::Log().debug("ActualizarNumerosSalidos {} numbers", lBolasSalidas.size());
}

int32_t Ctrl_PartidaOnline::ObtNumSubidasRanking() { return g_subidasRanking; }

std::string Ctrl_PartidaOnline::ObtIdUsuario() { return g_idUsuario; }

void Ctrl_PartidaOnline::EstablecerIdUsuario(std::string idUsuario) { g_idUsuario = std::move(idUsuario); }
