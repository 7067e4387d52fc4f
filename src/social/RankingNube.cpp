/*
 * Writes the player's ranking document and reads those of the player and the friends, one group of
 * ids after another. ObtenerRanking fills a shared Bucle and takes the first Paso; each successful
 * reply is turned into entries by LeerEntradas, handed to the caller, and followed by the next
 * Paso. Queries of one run therefore do not overlap, and the groups arrive in their order. Results
 * are sorted by exp inside a group, not across groups.
 */
#include "social/RankingNube.h"

#include "engine/Log.h"
#include "engine/Trace.h"
#include "online/rooms/Ctrl_PartidaOnline.h"
#include "services/CloudServicesManager.h"
#include "social/Amigos.h"

#include <charconv>
#include <limits>

namespace {

// Accepts an integer, a double or a decimal text, and writes out only on success, so a refused
// value leaves the caller's number as it was.
bool LeerExp(const cloud::Value& v, int32_t& out) {
    std::int64_t n = 0;
    if (v.IsInt()) {
        n = v.AsInt();
    } else if (v.IsDouble()) {
        const double d = v.AsDouble();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The check has to precede the cast, because converting a double outside the target's
        // range is undefined.
        if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()))
            return false;
        n = static_cast<std::int64_t>(d);
    } else if (v.IsString()) {
        const std::string& s = v.AsString();
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // from_chars stops at the first character that is not part of a number, so the pointer
        // must have reached the end: "120" passes, "120 pts" does not.
        if (ec != std::errc() || p != s.data() + s.size() || s.empty())
            return false;
    } else {
        return false;
    }
    // The value is carried in 64 bits up to here, so 3000000000 is refused instead of wrapping to
    // a negative exp.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

// The state of one ObtenerRanking run. It has to be owned by a shared_ptr, because Paso calls
// shared_from_this; the pending reply holds that reference and keeps the run going after
// ObtenerRanking has returned.
struct Bucle : std::enable_shared_from_this<Bucle> {
    std::vector<std::vector<std::string>> grupos;
    std::size_t siguienteGrupo = 0;
    bool primeroHecho = false;
    std::function<void(std::vector<EntradaRanking>)> primero, siguiente;
    std::function<void()> fin;
    std::weak_ptr<void> vivo;

    void Paso() {
        // Ends without calling fin, since the callbacks belong to an owner that is gone. An empty
        // weak_ptr counts as expired, so the caller has to pass a live one.
        if (vivo.expired())
            return;
        cloud::Client* client = Brevant::CloudClient();
        while (siguienteGrupo < grupos.size() && grupos[siguienteGrupo].empty())
            ++siguienteGrupo;
        if (!client || siguienteGrupo >= grupos.size()) {
            if (fin)
                fin();
            return;
        }
        cloud::Query q;
        q.collection = "ranking";
        cloud::Filter f;
        f.field = "idUsuario";
        f.op = cloud::Filter::Op::In;
        for (const std::string& id : grupos[siguienteGrupo])
            f.values.emplace_back(id);
        q.where.push_back(std::move(f));
        q.orderBy = cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc};
        // Moved on before the query is sent, so the Paso made from the reply already looks at the
        // next group.
        ++siguienteGrupo;
        client->RunQuery(q, [self = shared_from_this()](cloud::Result<cloud::QuerySnapshot> r) {
            if (self->vivo.expired())
                return;
            if (!r.Ok()) {
                // The rows received so far stay.
                engine::Log().warn("ObtenerRanking: query failed: {}: {}", r.Err().code, r.Err().message);
                if (self->fin)
                    self->fin();
                return;
            }
            auto entradas = RankingNube::LeerEntradas(r.Value().docs);
            // Goes by replies, not by group index: if the first group is empty and skipped, the
            // second group's entries still go to primero.
            if (!self->primeroHecho) {
                self->primeroHecho = true;
                self->primero(std::move(entradas));
            } else {
                self->siguiente(std::move(entradas));
            }
            self->Paso();
        });
    }
};

} // namespace

std::vector<EntradaRanking> RankingNube::LeerEntradas(const std::vector<cloud::Document>& docs) {
    std::vector<EntradaRanking> entradas;
    for (const cloud::Document& d : docs) {
        EntradaRanking e;
        auto exp = d.fields.find("exp");
        auto id = d.fields.find("idUsuario");
        if (exp == d.fields.end() || !LeerExp(exp->second, e.exp) || id == d.fields.end() || !id->second.IsString()) {
            engine::Log().warn("Ranking: {} skipped (no whole-number exp or no idUsuario)", d.path);
            continue;
        }
        e.idUsuario = id->second.AsString();
        if (auto n = d.fields.find("nombre"); n != d.fields.end() && n->second.IsString())
            e.nombre = n->second.AsString();
        entradas.push_back(std::move(e));
    }
    return entradas;
}

void RankingNube::SubirRanking(const std::string& sNombre, int32_t iExp) {
    const std::string id = Ctrl_PartidaOnline::ObtIdUsuario();
    cloud::Client* client = Brevant::CloudClient();
    if (id.empty() || !client) {
        engine::Log().info("SubirRanking: not signed in, nothing written");
        return;
    }
    cloud::Map fields;
    fields["nombre"] = cloud::Value(sNombre);
    fields["exp"] = cloud::Value(static_cast<std::int64_t>(iExp));
    fields["idUsuario"] = cloud::Value(id);
    // The id is captured by value because the reply may come after this method has returned.
    client->Set("ranking/" + id, std::move(fields), cloud::SetMode::Replace, [id](const cloud::Status& s) {
        if (!s.Ok())
            engine::Log().warn("SubirRanking: ranking/{} not written: {}", id, s.Err().message);
    });
}

void RankingNube::ObtenerRanking(std::function<void(std::vector<EntradaRanking>)> primero,
                                 std::function<void(std::vector<EntradaRanking>)> siguiente, std::function<void()> fin,
                                 std::weak_ptr<void> vivo) {
    auto bucle = std::make_shared<Bucle>();
    bucle->grupos = Amigos::ObtIdsAmigosGrupos10(true);
    bucle->primero = std::move(primero);
    bucle->siguiente = std::move(siguiente);
    bucle->fin = std::move(fin);
    bucle->vivo = std::move(vivo);
    bucle->Paso();
}
