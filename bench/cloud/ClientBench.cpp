// Hot paths of the game's cloud client: value encoding, snapshot parsing and applying a snapshot.
#include <benchmark/benchmark.h>

#include "cloud/client/DocumentCache.h"
#include "cloud/protocol/Messages.h"
#include "cloud/protocol/Value.h"

namespace {

// Measures the client's cloud work on made-up room and member documents: converting field maps to
// and from JSON text, parsing frames, and diffing and caching query results. RoomFields and
// Members build the input before the timed loops, so only the conversion, parse or cache step is
// measured. The parse benchmarks encode one frame up front and hand it to whichever parser their
// registration names, so both parsers read identical bytes. The cache benchmarks store a first
// result before timing and then work on that filled cache.
cloud::Map RoomFields(int drawn) {
    cloud::Array numbers;
    // 7 and 75 share no factor, so up to 75 draws give distinct numbers from 1 to 75: i = 0 gives
    // 1, i = 10 gives 71, i = 11 wraps to 3. A 76th draw would repeat 1.
    for (int i = 0; i < drawn; ++i)
        numbers.push_back(cloud::Value(1 + (i * 7) % 75));
    cloud::Map room{{"id", "ab12cd"},
                    {"id_creador", "creator-id-0000000000000000"},
                    {"nombre_creador", "Ana"},
                    {"nivel_creador", 12},
                    {"iniciado", true},
                    {"numeros_salidos", numbers},
                    {"id_replay", "zz9999"},
                    {"momento_creacion", cloud::Timestamp{1766445907123456}},
                    {"ultima_actualizacion", cloud::Timestamp{1766445907123456}}};
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        room[std::string("premio_") + p] = cloud::Map{};
    // Must follow the loop, which would otherwise overwrite it with an empty map. The room ends
    // with one prize won and five empty ones.
    room["premio_line"] = cloud::Map{{"usuarioId", "winner-id"}, {"usuarioNombre", "Beto"}};
    return room;
}

// The output depends on the arguments alone, so two calls with the same ones give equal lists;
// BM_ApplyMemberSnapshot starts from such a pair. Version and momento_union both rise with i, so
// the list is already in joining order.
std::vector<cloud::Document> Members(int count, int version) {
    std::vector<cloud::Document> docs;
    for (int i = 0; i < count; ++i) {
        const std::string id = "player-" + std::to_string(i);
        docs.push_back(cloud::Document{"salas/ab12cd/usuarios/" + id, true, version + i,
                                       cloud::Map{{"nombre", "Nombre " + std::to_string(i)},
                                                  {"avance", 0},
                                                  {"nivel", 3},
                                                  {"numCartones", 2},
                                                  {"idUsuario", id},
                                                  {"momento_union", cloud::Timestamp{1766445907123456 + i}},
                                                  {"chat", cloud::Array{cloud::Value(1), cloud::Value(4)}},
                                                  {"ready", i % 2 == 0}}});
    }
    return docs;
}

void BM_EncodeRoom(benchmark::State& state) {
    auto room = RoomFields(static_cast<int>(state.range(0)));
    // Both the conversion to a JSON tree and the dump to text are timed; the map is built once,
    // outside.
    for (auto _ : state)
        benchmark::DoNotOptimize(cloud::MapToJson(room).dump());
}
BENCHMARK(BM_EncodeRoom)->Arg(1)->Arg(75);

void BM_DecodeRoom(benchmark::State& state) {
    // Encoded once before the loop, so the timing covers only parsing the text and turning the
    // tree back into a map.
    const std::string text = cloud::MapToJson(RoomFields(static_cast<int>(state.range(0)))).dump();
    for (auto _ : state) {
        auto parsed = cloud::MapFromJson(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(parsed.Ok());
    }
}
BENCHMARK(BM_DecodeRoom)->Arg(1)->Arg(75);

// The entry the client calls (the direct decoder, the general parser when it declines) against
// the general parser alone, which reads every frame through a JSON tree.
using Parser = cloud::Result<cloud::ServerMessage> (*)(std::string_view);

// A room listener's snapshot: the room document with 20 numbers drawn.
void BM_ParseRoomSnapshot(benchmark::State& state, Parser parse) {
    const cloud::Document room{"salas/ab12cd", true, 41, RoomFields(20)};
    // The parsers take a string_view, so the pieces are joined into one string that outlives the
    // loop.
    const std::string frame = cloud::DocumentSnapshotFrame(3, cloud::EncodeDocument(room)).Joined();
    for (auto _ : state) {
        auto parsed = parse(frame);
        benchmark::DoNotOptimize(parsed.Ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK_CAPTURE(BM_ParseRoomSnapshot, direct, &cloud::ParseServerMessage);
BENCHMARK_CAPTURE(BM_ParseRoomSnapshot, general, &cloud::ParseServerMessageGeneral);

// The answer to a get of the room, read to its document as the client does.
void BM_ReadRoomReply(benchmark::State& state, Parser parse) {
    const cloud::Document room{"salas/ab12cd", true, 41, RoomFields(20)};
    const std::string frame = cloud::DocumentReplyFrame(9, cloud::EncodeDocument(room)).Joined();
    for (auto _ : state) {
        auto parsed = parse(frame);
        // std::get needs the parsed message to hold a Reply, so the frame has to come from
        // DocumentReplyFrame. Extracting the document is part of the measured time.
        auto doc = cloud::ReplyDocument(std::get<cloud::Reply>(*parsed));
        benchmark::DoNotOptimize(doc.Ok());
    }
}
BENCHMARK_CAPTURE(BM_ReadRoomReply, direct, &cloud::ParseServerMessage);
BENCHMARK_CAPTURE(BM_ReadRoomReply, general, &cloud::ParseServerMessageGeneral);

// A member list listener's snapshot, as the server encodes it: every member and one change.
void BM_ParseMemberSnapshot(benchmark::State& state, Parser parse) {
    // Each member is encoded once. The first piece is used again below as the changed document, so
    // the list must not be empty.
    std::vector<cloud::SharedFrame::Piece> docs;
    for (const auto& d : Members(static_cast<int>(state.range(0)), 10))
        docs.push_back(cloud::EncodeDocument(d));
    const std::string frame =
        cloud::QuerySnapshotFrame(6, false, docs, {{cloud::QueryChange::Type::Modified, docs.front()}}).Joined();
    for (auto _ : state) {
        auto parsed = parse(frame);
        benchmark::DoNotOptimize(parsed.Ok());
    }
}
BENCHMARK_CAPTURE(BM_ParseMemberSnapshot, direct, &cloud::ParseServerMessage)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_ParseMemberSnapshot, general, &cloud::ParseServerMessageGeneral)->Arg(10)->Arg(100);

// What a query listener does with each snapshot: diff against the last result, update the cache.
void BM_ApplyMemberSnapshot(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto before = Members(n, 10);
    auto after = Members(n, 10);
    // With 10 members this is index 5, going from version 15 and not ready to version 1015 and
    // ready. With 100 it is index 50, which is ready already, so the version alone tells it apart.
    after[n / 2].version += 1000;
    after[n / 2].fields["ready"] = true;
    // Drops the last member, so the lists differ by one changed and one missing member. The index
    // n / 2 above is taken while the list still has all n.
    after.pop_back();
    cloud::Query q;
    q.collection = "salas/ab12cd/usuarios";
    cloud::DocumentCache cache;
    // Stores the first result untimed and with no changes; the loop then applies the diff over it.
    cache.ApplyQueryResult(q, before, {});
    for (auto _ : state) {
        auto changes = cloud::DiffResults(before, after);
        cache.ApplyQueryResult(q, after, changes);
        benchmark::DoNotOptimize(changes.size());
    }
}
BENCHMARK(BM_ApplyMemberSnapshot)->Arg(10)->Arg(100);

void BM_EvaluateOfflineQuery(benchmark::State& state) {
    cloud::Query q;
    q.collection = "salas/ab12cd/usuarios";
    q.orderBy = cloud::OrderBy{"momento_union", cloud::OrderBy::Direction::Asc};
    cloud::DocumentCache cache;
    // Stored under the same query that Evaluate gets below. The loop uses the answer without
    // checking it, so the cache has to be filled first.
    cache.ApplyQueryResult(q, Members(static_cast<int>(state.range(0)), 10), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.Evaluate(q)->size());
}
BENCHMARK(BM_EvaluateOfflineQuery)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
