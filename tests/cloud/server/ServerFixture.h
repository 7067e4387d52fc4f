#pragma once
// Starts a real server on an ephemeral loopback port, on SQLite or (when BINGO_TEST_PG is set) PostgreSQL.

#include "TestClient.h"
#include "cloud/server/Server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace cloudtest {

inline std::filesystem::path MakeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bingo-cloud-test-XXXXXX").string();
    char* dir = mkdtemp(tmpl.data());
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

/// A fresh six-character code, so tests sharing one PostgreSQL database never meet.
inline std::string NewCode() {
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* kChars = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += kChars[rng() % 36];
    return s;
}

/// The room document the game writes when it creates a room.
inline cloud::Map RoomFields(const std::string& code, const std::string& creator) {
    cloud::Map m{{"id", code},
                 {"id_creador", creator},
                 {"nombre_creador", "--noname"},
                 {"nivel_creador", 1},
                 {"iniciado", false},
                 {"numeros_salidos", cloud::Array{}},
                 {"momento_creacion", cloud::Timestamp{1}},
                 {"ultima_actualizacion", cloud::Timestamp{1}},
                 {"id_replay", "zzzzzz"}};
    for (const char* p : {"line", "column", "diagonal", "corners", "outline", "bingo"})
        m[std::string("premio_") + p] = cloud::Map{};
    return m;
}

inline cloud::Map MemberFields(const std::string& uid, const std::string& name, std::int64_t joinedAt) {
    return cloud::Map{{"nombre", name},         {"avance", 0},      {"nivel", 1},
                      {"numCartones", 2},       {"idUsuario", uid}, {"momento_union", cloud::Timestamp{joinedAt}},
                      {"chat", cloud::Array{}}, {"ready", false}};
}

inline std::string PgUrl() {
    const char* pg = std::getenv("BINGO_TEST_PG");
    return pg ? pg : "";
}

/// Storage for a store-level test on `backend`: a fresh SQLite file in a new `dir`, or the test
/// PostgreSQL; empty when that is not there (the test skips).
inline std::string TestStoreUrl(const std::string& backend, std::filesystem::path& dir) {
    if (backend == "postgresql")
        return PgUrl();
    dir = MakeTempDir();
    return "sqlite:" + (dir / "cloud.db").string();
}

class ServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (PgUrl().empty())
                GTEST_SKIP() << "BINGO_TEST_PG is not set: no PostgreSQL for this run";
            options.db = PgUrl();
        }
        dir = MakeTempDir();
        options.dataDir = dir;
        options.port = 0;
        options.pushPollInterval = std::chrono::milliseconds(20);
        // Every player of a test signs in from 127.0.0.1; the sign-in limit has its own test.
        options.signInBurst = 1000;
        Configure(options);
        auto p = server.Start(options);
        ASSERT_TRUE(p.Ok()) << p.Err().message;
        port = *p;
    }
    void TearDown() override {
        server.Stop();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    virtual void Configure(cloud::ServerOptions&) {}

    std::unique_ptr<WsClient> Player(cloud::AuthReply* auth = nullptr) { return WsClient::SignedIn(port, auth); }

    cloud::ServerOptions options;
    cloud::Server server;
    std::filesystem::path dir;
    unsigned short port = 0;
};

inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

} // namespace cloudtest
