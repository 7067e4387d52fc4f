// Queries on a large store: 100,000 rooms and 100,000 ranking documents, answered the way the
// server answers a query (QueryCandidates, then EvaluateQuery), through the field index and, for
// comparison, by scanning the collection.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "cloud/server/Hub.h"
#include "cloud/server/Store.h"

namespace {

// Times four queries on a store of two large collections, two of them also by a full scan. The
// first call to Fixture::Get opens the store and fills it, before any timing starts, and later
// benchmarks share it. RunQuery then fetches documents in each iteration, by index or by listing
// the collection, and passes them to EvaluateQuery, so both routes end in the same evaluation. The
// fixture lives until the program exits, when it removes its temporary directory if it made one.
constexpr int kRooms = 100000;
constexpr int kRanking = 100000;
constexpr int kOpenRooms = 50; // rooms not yet started, spread over the collection

// The modulus is a prime larger than both collections, so each i gets its own id, scattered rather
// than in order: 4242 gives player592299. The product is an int and would overflow for i above
// 271181.
std::string Uid(int i) { return "player" + std::to_string(i * 7919 % 1000003); }

// One SQLite file (or $BINGO_BENCH_PG) filled once for every benchmark of the run.
class Fixture {
public:
    // The static local is built on the first call only. If the constructor throws, nothing is kept
    // and the next call tries again.
    static Fixture& Get() {
        static Fixture f;
        return f;
    }
    cloud::Store& Store() { return *m_store; }
    ~Fixture() {
        // The store goes before its directory, so its file is no longer in use when removed. The
        // error_code overload keeps remove_all from reporting failure by an exception, which must
        // not leave a destructor.
        m_store.reset();
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }

private:
    Fixture() {
        std::string url;
        // With the variable set, m_dir stays empty, so the destructor deletes nothing and the data
        // remains for the next run.
        if (const char* pg = std::getenv("BINGO_BENCH_PG")) {
            url = pg;
        } else {
            // mkdtemp writes the final name over the X's, so this must be a writable array, not a
            // pointer to a literal.
            char tmpl[] = "/tmp/bench-cloud-store-XXXXXX";
            m_dir = mkdtemp(tmpl);
            url = "sqlite:" + (m_dir / "bench.db").string();
        }
        auto store = cloud::OpenStore(url);
        if (!store)
            throw std::runtime_error(store.Err().message);
        m_store = std::move(store).Value();
        std::int64_t seq = 0;
        auto existing = m_store->ListCollection("ranking", seq);
        // The ranking is filled after the rooms, so a full ranking means the rooms were finished
        // too. Swapping the two fills would break this test; a run cut short fills again.
        if (existing && existing->size() >= static_cast<std::size_t>(kRanking))
            return;
        Fill(
            "salas", kRooms,
            [](int i) {
                // iniciado is false when i is a multiple of 100000 / 50 = 2000: r0, r2000 and so
                // on to r98000. momento_creacion rises with i, so the newest open room is r98000.
                return cloud::Map{{"id", "r" + std::to_string(i)},
                                  {"id_creador", Uid(i)},
                                  {"nombre_creador", "Ana"},
                                  {"nivel_creador", i % 40},
                                  {"iniciado", i % (kRooms / kOpenRooms) != 0},
                                  {"numeros_salidos", cloud::Array{}},
                                  {"momento_creacion", cloud::Timestamp{i}}};
            },
            [](int i) { return "salas/r" + std::to_string(i); });
        Fill(
            "ranking", kRanking,
            [](int i) {
                return cloud::Map{{"idUsuario", Uid(i)},
                                  {"nombre", "Jugador " + std::to_string(i)},
                                  {"exp", (i * 104729) % 5000000},
                                  {"nivel", i % 60}};
            },
            [](int i) { return "ranking/" + Uid(i); });
    }
    template <typename FieldsFn, typename PathFn>
    void Fill(const char* what, int count, FieldsFn fields, PathFn path) {
        // Through the store's own commit path, a thousand commits per group commit.
        for (int start = 0; start < count; start += 1000) {
            std::vector<cloud::TxnBody> bodies;
            // The min trims the last batch: 2500 documents would go as 1000, 1000 and 500. Each
            // body owns copies of its path and fields, because it runs after this loop has moved
            // on.
            for (int i = start; i < std::min(count, start + 1000); ++i)
                bodies.push_back([p = path(i), f = fields(i)](
                                     cloud::TxnReader& reader) -> cloud::Result<std::vector<cloud::FinalWrite>> {
                    // The document read is not used; only a failed read matters, and it becomes
                    // this body's result.
                    if (auto current = reader.Get(p); !current)
                        return current.Err();
                    return std::vector<cloud::FinalWrite>{cloud::FinalWrite{p, f}};
                });
            // Each commit has its own result, and the first failure stops the fill, so no query is
            // timed on a partly filled store.
            for (auto& r : m_store->TransactBatch(bodies))
                if (!r)
                    throw std::runtime_error(std::string("filling ") + what + ": " + r.Err().message);
        }
    }

    std::filesystem::path m_dir;
    std::unique_ptr<cloud::Store> m_store;
};

// Ids are distinct, so one room matches: r4242.
cloud::Query RoomsByCreator() {
    return cloud::Query{"salas",
                        {cloud::Filter{"id_creador", cloud::Filter::Op::Equal, {cloud::Value(Uid(4242))}}},
                        std::nullopt,
                        std::nullopt};
}
// 50 rooms match and the limit keeps the 20 newest, r98000 down to r60000.
cloud::Query OpenRooms() {
    return cloud::Query{"salas",
                        {cloud::Filter{"iniciado", cloud::Filter::Op::Equal, {cloud::Value(false)}}},
                        cloud::OrderBy{"momento_creacion", cloud::OrderBy::Direction::Desc},
                        20};
}
// Without a filter the whole collection matches; only the order and the limit of 100 narrow it.
cloud::Query TopRanking() {
    return cloud::Query{"ranking", {}, cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc}, 100};
}
// The last id is Uid(87029), inside the ranking, so all 30 exist. Past 34 ids the index would
// leave the collection.
cloud::Query FriendsRanking() {
    cloud::Filter friends{"idUsuario", cloud::Filter::Op::In, {}};
    for (int i = 0; i < 30; ++i)
        friends.values.push_back(cloud::Value(Uid(i * 3001)));
    return cloud::Query{"ranking", {friends}, cloud::OrderBy{"exp", cloud::OrderBy::Direction::Desc}, std::nullopt};
}

enum class Path { Index, Scan };

void RunQuery(benchmark::State& state, cloud::Query (*make)(), Path path) {
    auto& store = Fixture::Get().Store();
    const cloud::Query q = make();
    std::size_t results = 0;
    for (auto _ : state) {
        std::int64_t seq = 0;
        auto docs =
            path == Path::Index ? store.QueryCandidates(q, false, seq) : store.ListCollection(q.collection, seq);
        if (!docs) {
            // After SkipWithError the benchmark has to leave its loop, hence the return.
            state.SkipWithError(docs.Err().message.c_str());
            return;
        }
        // A scan of 100,000 documents has no limit of its own: allow it all to compare.
        auto out = cloud::EvaluateQuery(q, std::move(docs).Value(), 1u << 20);
        if (!out) {
            state.SkipWithError(out.Err().message.c_str());
            return;
        }
        // Kept outside the loop for the counter below, where index and scan runs of one query can
        // be compared by count.
        results = out->size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["results"] = static_cast<double>(results);
}

} // namespace

BENCHMARK_CAPTURE(RunQuery, RoomsByCreator_Index, RoomsByCreator, Path::Index)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunQuery, OpenRooms_Index, OpenRooms, Path::Index)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunQuery, TopRanking_Index, TopRanking, Path::Index)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunQuery, FriendsRanking_Index, FriendsRanking, Path::Index)->Unit(benchmark::kMicrosecond);
// A fixed count replaces the library's own choice of iterations, as each one reads the whole
// collection.
BENCHMARK_CAPTURE(RunQuery, RoomsByCreator_Scan, RoomsByCreator, Path::Scan)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(RunQuery, TopRanking_Scan, TopRanking, Path::Scan)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
