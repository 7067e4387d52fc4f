/*
 * Stores house-ad creatives and their pictures in SQLite or PostgreSQL. The HouseAdStore methods
 * write each statement once, with $1, $2, … parameters, and pass it to the virtual Run, where the
 * two backends bind values and turn rows into cells. Add validates first, then writes the creative
 * and its pictures in one transaction, so readers don't meet half of one. OpenHouseAdStore picks
 * the backend from the address and makes the tables before handing the store out.
 */
#include "cloud/server/HouseAdStore.h"

#include "cloud/server/Crypto.h"
#include "cloud/server/ImageType.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace cloud {

namespace {

// The messages in ValidateHouseAd spell out most of these limits in words, so a change here needs
// one there too. 4u << 20 is 4 * 1,048,576 = 4,194,304 bytes.
constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kMaxPictureBytes = 4u << 20;
constexpr std::size_t kMaxAllPictureBytes = 16u << 20;
constexpr std::int64_t kMaxDurationMs = 120000;
// The text limits count bytes, not characters: an accented letter in UTF-8 takes two or more.
constexpr std::size_t kMaxText = 200;
constexpr std::size_t kMaxBody = 1000;
constexpr std::size_t kMaxAddress = 2048;

// One schema for both databases; only the type of raw bytes is spelled differently.
std::vector<std::string> Schema(const std::string& bytesType) {
    // Each item is run by itself, because Run handles a single statement on either database. IF
    // NOT EXISTS lets every start repeat the list, but it also means that editing a column here
    // leaves an existing table as it was.
    return {
        "CREATE TABLE IF NOT EXISTS house_ads (id TEXT PRIMARY KEY, format TEXT NOT NULL, unit TEXT NOT NULL, "
        "frame_count BIGINT NOT NULL, frame_ms BIGINT NOT NULL, has_icon BIGINT NOT NULL, click TEXT NOT NULL, "
        "duration_ms BIGINT NOT NULL, reward BIGINT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, "
        "cta TEXT NOT NULL, value_micros BIGINT NOT NULL, currency TEXT NOT NULL, enabled BIGINT NOT NULL, "
        "created BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS house_ads_unit ON house_ads(unit, format)",
        "CREATE TABLE IF NOT EXISTS house_ad_media (ad TEXT NOT NULL, name TEXT NOT NULL, content_type TEXT NOT NULL, "
        "data " +
            bytesType + " NOT NULL, md5 TEXT NOT NULL, PRIMARY KEY (ad, name))",
    };
}

// RecordOf reads these columns by position, so the order here and its indexes must change
// together.
constexpr const char* kColumns =
    "id, format, unit, frame_count, frame_ms, has_icon, click, duration_ms, reward, title, "
    "body, cta, value_micros, currency, enabled, created";

using Cell = HouseAdStore::Cell;
using Row = HouseAdStore::Row;

Cell Text(std::string v) { return Cell{std::move(v), false, false}; }
// The integer flag makes SQLite bind a number. Bound as text, '0' would not equal 0 in List's "$3
// = 0", and the enabled filter would go wrong. PostgreSQL gets the text and converts it to the
// type the statement implies.
Cell Int(std::int64_t v) { return Cell{std::to_string(v), false, true}; }
Cell Bytes(std::string v) { return Cell{std::move(v), true, false}; }

// NULL, text that is no number and values beyond 64 bits all become 0 instead of an exception.
// Besides reading columns, this turns integer parameters back into numbers for SQLite.
std::int64_t IntOf(const Cell& c) {
    try {
        return c.value ? std::stoll(*c.value) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

HouseAdRecord RecordOf(const Row& r) {
    HouseAdRecord a;
    // A NULL column reads as empty text, while at() throws if the row has fewer columns than
    // expected.
    auto text = [&](std::size_t i) { return r.at(i).value.value_or(""); };
    a.id = text(0);
    a.format = text(1);
    a.unit = text(2);
    a.frameCount = IntOf(r.at(3));
    a.frameMs = IntOf(r.at(4));
    a.hasIcon = IntOf(r.at(5)) != 0;
    a.click = text(6);
    a.durationMs = IntOf(r.at(7));
    a.reward = IntOf(r.at(8));
    a.title = text(9);
    a.body = text(10);
    a.callToAction = text(11);
    a.valueMicros = IntOf(r.at(12));
    a.currency = text(13);
    a.enabled = IntOf(r.at(14)) != 0;
    a.createdMicros = IntOf(r.at(15));
    return a;
}

Status Invalid(const std::string& message) { return MakeError("invalid-argument", message); }

bool PlainText(const std::string& text) {
    // The cast keeps UTF-8 text valid: where char is signed, bytes from 0x80 up would be negative
    // and count as control characters. Tabs and line breaks are refused.
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

class SqliteAds final : public HouseAdStore {
public:
    // Takes over the open handle and closes it on destruction, so copying is ruled out: two copies
    // would close it twice.
    explicit SqliteAds(sqlite3* db) : m_db(db) {}
    ~SqliteAds() override { sqlite3_close(m_db); }
    SqliteAds(const SqliteAds&) = delete;
    SqliteAds& operator=(const SqliteAds&) = delete;

protected:
    Result<std::vector<Row>> Run(const char* sql, const std::vector<Cell>& params) override {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            // Finalizing a null statement does nothing, so this is fine even when preparing
            // produced none.
            sqlite3_finalize(stmt);
            return MakeError("internal", std::string("house ads: ") + sqlite3_errmsg(m_db));
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const std::string name = "$" + std::to_string(i + 1);
            // SQLite treats "$1" as a name and numbers names by first appearance, so positions
            // can't be used. In SetEnabled's UPDATE, $2 comes first and gets index 1, though it is
            // the second parameter. A name the statement does not use gives 0 and is skipped.
            int index = sqlite3_bind_parameter_index(stmt, name.c_str());
            if (index == 0)
                continue;
            const auto& p = params[i];
            // NULL is tested first, as the later branches read the value. SQLITE_TRANSIENT makes
            // SQLite copy the bytes, so the statement does not depend on the cell's memory.
            if (!p.value)
                sqlite3_bind_null(stmt, index);
            else if (p.integer)
                sqlite3_bind_int64(stmt, index, IntOf(p));
            else if (p.binary)
                sqlite3_bind_blob(stmt, index, p.value->data(), static_cast<int>(p.value->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(stmt, index, p.value->data(), static_cast<int>(p.value->size()), SQLITE_TRANSIENT);
        }
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                Cell cell;
                int type = sqlite3_column_type(stmt, c);
                if (type == SQLITE_BLOB) {
                    auto p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    cell = Bytes(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                } else if (type != SQLITE_NULL) {
                    // Numbers are fetched as text too, so both backends give RecordOf the same
                    // kind of cell. The text must be asked for before its byte count, since the
                    // conversion can change the size.
                    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    cell = Text(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                }
                row.push_back(std::move(cell));
            }
            rows.push_back(std::move(row));
        }
        // Runs after success and failure alike, as an unfinished statement would hold its locks
        // and keep the connection from closing.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            return MakeError("internal", std::string("house ads: ") + sqlite3_errmsg(m_db));
        return rows;
    }

private:
    sqlite3* m_db;
};

class PostgresAds final : public HouseAdStore {
public:
    // Owns the connection from here on; the destructor ends it, and copying is off so that it
    // happens once.
    explicit PostgresAds(PGconn* conn) : m_conn(conn) {}
    ~PostgresAds() override { PQfinish(m_conn); }
    PostgresAds(const PostgresAds&) = delete;
    PostgresAds& operator=(const PostgresAds&) = delete;

protected:
    Result<std::vector<Row>> Run(const char* sql, const std::vector<Cell>& params) override {
        constexpr Oid kByteaOid = 17;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& p : params) {
            // These pointers lead into params, which outlives the call. Text values end at their
            // zero byte and their length is ignored; only binary ones, with format 1, use the
            // length, so pictures may contain zeros.
            values.push_back(p.value ? p.value->c_str() : nullptr);
            lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
            formats.push_back(p.binary ? 1 : 0);
        }
        // The status turns bad only once a statement has failed on a lost connection, so that
        // statement reports an error and the next one reconnects. Add and Remove send nothing but
        // ROLLBACK after a failure, so the rest of a broken transaction is not run by itself on
        // the new connection.
        if (PQstatus(m_conn) == CONNECTION_BAD)
            PQreset(m_conn);
        // The null type list lets the server work out each parameter's type from the statement.
        // The final 0 asks for results as text, which is why bytea columns need decoding below.
        PGresult* r = PQexecParams(m_conn, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                                   formats.data(), 0);
        auto status = PQresultStatus(r);
        // Statements without rows end in PGRES_COMMAND_OK and queries in PGRES_TUPLES_OK. A null
        // result counts as a fatal error, so it lands here as well.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string message = PQresultErrorMessage(r);
            PQclear(r);
            return MakeError("internal", "house ads: " + message);
        }
        std::vector<Row> rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            Row row;
            for (int c = 0; c < PQnfields(r); ++c) {
                Cell cell;
                if (!PQgetisnull(r, i, c)) {
                    const auto* text = reinterpret_cast<const unsigned char*>(PQgetvalue(r, i, c));
                    if (PQftype(r, c) == kByteaOid) {
                        std::size_t size = 0;
                        // Decodes the server's text form of bytea into memory that libpq
                        // allocates, to be released with PQfreemem after the copy.
                        unsigned char* raw = PQunescapeBytea(text, &size);
                        cell = Bytes(std::string(reinterpret_cast<const char*>(raw), size));
                        PQfreemem(raw);
                    } else {
                        cell = Text(std::string(reinterpret_cast<const char*>(text),
                                                static_cast<std::size_t>(PQgetlength(r, i, c))));
                    }
                }
                row.push_back(std::move(cell));
            }
            rows.push_back(std::move(row));
        }
        PQclear(r);
        return rows;
    }

private:
    PGconn* m_conn;
};

} // namespace

bool IsHouseAdFormat(const std::string& format) {
    // Compares exactly, so "Banner" is not a format. ValidateHouseAd's message lists the names by
    // hand and must follow the array.
    return std::any_of(std::begin(kHouseAdFormats), std::end(kHouseAdFormats),
                       [&](const char* f) { return format == f; });
}

bool IsFullScreenFormat(const std::string& format) {
    // ValidateHouseAd requires a duration for these four and refuses one for the others.
    return format == "interstitial" || format == "rewarded" || format == "rewarded_interstitial" ||
           format == "app_open";
}

bool IsRewardedFormat(const std::string& format) { return format == "rewarded" || format == "rewarded_interstitial"; }

bool IsClickAddress(const std::string& url) {
    if (url.size() > kMaxAddress)
        return false;
    std::size_t hostStart;
    if (url.rfind("http://", 0) == 0)
        hostStart = 7;
    else if (url.rfind("https://", 0) == 0)
        hostStart = 8;
    else
        return false;
    // The host runs to the first '/', '?' or '#', or to the end, and still includes a port. An '@'
    // is refused only there, so a user name can't stand before the host, while one in the path or
    // query passes.
    auto hostEnd = url.find_first_of("/?#", hostStart);
    auto host = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (host.empty() || host.find('@') != std::string::npos)
        return false;
    // Checks the whole address, not just the host. Bytes from 0x80 up pass, as the cast keeps them
    // above the control range.
    return std::none_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\';
    });
}

bool IsUnitId(const std::string& unit) {
    return !unit.empty() && unit.size() <= 128 && std::all_of(unit.begin(), unit.end(), [](char c) {
        // isalnum is undefined for negative values other than EOF, hence the cast.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

Status ValidateHouseAd(const NewHouseAd& ad) {
    // The checks run in order and the first broken rule is returned. Add relies on two of them
    // later: there is at least one frame, and ImageTypeOf recognises every picture.
    const auto& r = ad.record;
    if (!IsHouseAdFormat(r.format))
        return Invalid("unknown format '" + r.format +
                       "' (banner, interstitial, rewarded, rewarded_interstitial, app_open or native)");
    if (!IsUnitId(r.unit))
        return Invalid("the ad unit id must be 1-128 letters, digits, '.', '_' or '-'");
    if (ad.frames.empty())
        return Invalid("a creative needs at least one picture");
    if (ad.frames.size() > kMaxFrames)
        return Invalid("an animation has at most " + std::to_string(kMaxFrames) + " frames");
    std::size_t total = 0;
    for (std::size_t i = 0; i < ad.frames.size(); ++i) {
        if (!ImageTypeOf(ad.frames[i]))
            return Invalid("picture " + std::to_string(i + 1) + " is not a PNG or JPEG image");
        if (ad.frames[i].size() > kMaxPictureBytes)
            return Invalid("picture " + std::to_string(i + 1) + " is larger than 4 MiB");
        // Each picture has passed the 4 MiB check by now and there are at most 64, so the sum
        // stays within 256 MiB and can't overflow.
        total += ad.frames[i].size();
    }
    if (total > kMaxAllPictureBytes)
        return Invalid("the pictures together are larger than 16 MiB");
    // Applies to a single still picture too; the record's default of 100 passes.
    if (r.frameMs < 20 || r.frameMs > 10000)
        return Invalid("the frame time must be 20-10000 ms");
    if (!r.click.empty() && !IsClickAddress(r.click))
        return Invalid("the click-through address must be an http:// or https:// address");
    // Duration, reward and the native texts are each checked both ways: required where the format
    // uses them, refused where it doesn't. A banner must leave the duration at 0, and a rewarded
    // creative needs 1-120000 ms and a reward of at least 1.
    if (IsFullScreenFormat(r.format) && (r.durationMs <= 0 || r.durationMs > kMaxDurationMs))
        return Invalid("a " + r.format + " creative needs a duration of more than 0 and at most 120 s");
    if (!IsFullScreenFormat(r.format) && r.durationMs != 0)
        return Invalid("only full-screen formats have a duration");
    if (IsRewardedFormat(r.format) && r.reward <= 0)
        return Invalid("a " + r.format + " creative needs a reward of at least 1");
    if (!IsRewardedFormat(r.format) && r.reward != 0)
        return Invalid("only rewarded formats have a reward");
    const bool native = r.format == "native";
    if (native && (r.title.empty() || r.body.empty() || r.callToAction.empty() || !ad.icon))
        return Invalid("a native creative needs a title, a body, a call to action and an icon");
    if (!native && (!r.title.empty() || !r.body.empty() || !r.callToAction.empty() || ad.icon))
        return Invalid("only native creatives have a title, body, call to action or icon");
    if (r.title.size() > kMaxText || r.callToAction.size() > kMaxText || r.body.size() > kMaxBody)
        return Invalid("the title and call to action have at most 200 bytes, the body 1000");
    if (!PlainText(r.title) || !PlainText(r.body) || !PlainText(r.callToAction))
        return Invalid("the texts may not hold control characters");
    // The icon has its own limit and is not in the 16 MiB sum, so a native creative can bring up
    // to 20 MiB.
    if (ad.icon && (!ImageTypeOf(*ad.icon) || ad.icon->size() > kMaxPictureBytes))
        return Invalid("the icon must be a PNG or JPEG image of at most 4 MiB");
    if (r.valueMicros < 0)
        return Invalid("the value of an impression cannot be negative");
    if (r.currency.size() != 3 ||
        !std::all_of(r.currency.begin(), r.currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return Invalid("the currency must be three capital letters, like USD");
    return OkStatus();
}

Result<std::string> HouseAdStore::Add(NewHouseAd ad, std::int64_t nowMicros) {
    // Runs before anything is written, so a refused creative leaves no transaction to undo.
    if (auto st = ValidateHouseAd(ad); !st)
        return st.Err();
    auto& r = ad.record;
    // Replaces whatever the caller put in these four fields. The id is the primary key, so a
    // repeated one would fail the insert and not overwrite a creative.
    r.id = RandomAlnum(16);
    r.frameCount = static_cast<std::int64_t>(ad.frames.size());
    r.hasIcon = ad.icon.has_value();
    r.createdMicros = nowMicros;
    std::vector<HouseAdMedia> media;
    // Frames are named by index from "0", so a creative with frameCount 3 has "0", "1" and "2".
    // The type and MD5 stay empty here because the insert below works them out from the bytes.
    for (std::size_t i = 0; i < ad.frames.size(); ++i)
        media.push_back(HouseAdMedia{std::to_string(i), "", std::move(ad.frames[i]), ""});
    if (ad.icon)
        media.push_back(HouseAdMedia{"icon", "", std::move(*ad.icon), ""});
    if (auto begun = Run("BEGIN", {}); !begun)
        return begun.Err();
    auto inserted =
        Run("INSERT INTO house_ads (id, format, unit, frame_count, frame_ms, has_icon, click, duration_ms, "
            "reward, title, body, cta, value_micros, currency, enabled, created) VALUES ($1, $2, $3, $4, "
            "$5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)",
            {Text(r.id), Text(r.format), Text(r.unit), Int(r.frameCount), Int(r.frameMs), Int(r.hasIcon ? 1 : 0),
             Text(r.click), Int(r.durationMs), Int(r.reward), Text(r.title), Text(r.body), Text(r.callToAction),
             Int(r.valueMicros), Text(r.currency), Int(r.enabled ? 1 : 0), Int(r.createdMicros)});
    bool ok = inserted.Ok();
    // Stops at the first failure, also when the creative's own insert failed. The dereference of
    // ImageTypeOf's result holds because validation has checked the same bytes.
    for (std::size_t i = 0; ok && i < media.size(); ++i) {
        auto& m = media[i];
        ok = Run("INSERT INTO house_ad_media (ad, name, content_type, data, md5) VALUES ($1, $2, $3, $4, $5)",
                 {Text(r.id), Text(m.name), Text(*ImageTypeOf(m.data)), Bytes(m.data), Text(ToHex(Md5(m.data)))})
                 .Ok();
    }
    // A failed COMMIT can leave the transaction open, and then the next BEGIN on this connection
    // would fail; the ROLLBACK ends it. Its own result is ignored, since the earlier error is the
    // one to report.
    if (!ok || !Run("COMMIT", {}).Ok()) {
        (void)Run("ROLLBACK", {});
        return inserted.Ok() ? MakeError("internal", "house ads: cannot store the pictures") : inserted.Err();
    }
    return r.id;
}

Result<std::vector<HouseAdRecord>> HouseAdStore::List(const std::string& format, const std::string& unit,
                                                      bool enabledOnly) {
    // An empty filter makes its half of the condition true for every row: "banner" with an empty
    // unit lists the banners of all units. Creatives added in the same microsecond are ordered by
    // id, so the order is stable.
    const std::string sql = std::string("SELECT ") + kColumns +
                            " FROM house_ads WHERE ($1 = '' OR format = $1) AND ($2 = '' OR unit = $2) AND "
                            "($3 = 0 OR enabled = 1) ORDER BY created, id";
    auto rows = Run(sql.c_str(), {Text(format), Text(unit), Int(enabledOnly ? 1 : 0)});
    if (!rows)
        return rows.Err();
    std::vector<HouseAdRecord> out;
    for (const auto& row : *rows)
        out.push_back(RecordOf(row));
    return out;
}

Result<std::optional<HouseAdRecord>> HouseAdStore::Find(const std::string& id) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM house_ads WHERE id = $1";
    auto rows = Run(sql.c_str(), {Text(id)});
    if (!rows)
        return rows.Err();
    // A missing creative is a success holding an empty optional; an error means that the query
    // itself failed.
    if (rows->empty())
        return std::optional<HouseAdRecord>();
    return std::optional<HouseAdRecord>(RecordOf(rows->front()));
}

Result<bool> HouseAdStore::Remove(const std::string& id) {
    // Run does not tell how many rows a DELETE touched, so the lookup is what separates "no such
    // creative" from a removal.
    auto found = Find(id);
    if (!found)
        return found.Err();
    if (!*found)
        return false;
    if (auto begun = Run("BEGIN", {}); !begun)
        return begun.Err();
    // The schema has no cascading key, so the pictures need their own DELETE. The && chain reaches
    // COMMIT only when both deletes worked.
    bool ok = Run("DELETE FROM house_ad_media WHERE ad = $1", {Text(id)}).Ok() &&
              Run("DELETE FROM house_ads WHERE id = $1", {Text(id)}).Ok() && Run("COMMIT", {}).Ok();
    if (!ok) {
        (void)Run("ROLLBACK", {});
        return MakeError("internal", "house ads: cannot remove " + id);
    }
    return true;
}

Result<bool> HouseAdStore::SetEnabled(const std::string& id, bool enabled) {
    auto found = Find(id);
    if (!found)
        return found.Err();
    if (!*found)
        return false;
    // Setting the state it already has still returns true.
    auto done = Run("UPDATE house_ads SET enabled = $2 WHERE id = $1", {Text(id), Int(enabled ? 1 : 0)});
    if (!done)
        return done.Err();
    return true;
}

Result<std::optional<HouseAdMedia>> HouseAdStore::Media(const std::string& id, const std::string& name) {
    auto rows =
        Run("SELECT content_type, data, md5 FROM house_ad_media WHERE ad = $1 AND name = $2", {Text(id), Text(name)});
    if (!rows)
        return rows.Err();
    if (rows->empty())
        return std::optional<HouseAdMedia>();
    // The cells follow the SELECT's column order: type, bytes, MD5. The name is not read back, as
    // the query matched it exactly.
    const auto& r = rows->front();
    return std::optional<HouseAdMedia>(
        HouseAdMedia{name, r[0].value.value_or(""), r[1].value.value_or(""), r[2].value.value_or("")});
}

Result<std::unique_ptr<HouseAdStore>> OpenHouseAdStore(const std::string& url) {
    std::unique_ptr<HouseAdStore> store;
    std::string bytesType;
    if (url.rfind("sqlite:", 0) == 0) {
        std::string file = url.substr(7);
        sqlite3* db = nullptr;
        // An empty path stops before SQLite is called, leaving db null, which the message below
        // reports as "no file". A failed open may still return a handle: its error text is copied
        // first, then the handle is closed.
        if (file.empty() ||
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string msg = db ? sqlite3_errmsg(db) : "no file";
            sqlite3_close(db);
            return MakeError("internal", "house ads: cannot open " + file + ": " + msg);
        }
        // The server's own connection may be writing: wait for it rather than fail.
        sqlite3_busy_timeout(db, 5000);
        store = std::make_unique<SqliteAds>(db);
        bytesType = "BLOB";
    } else if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        PGconn* conn = PQconnectdb(url.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn);
            PQfinish(conn);
            return MakeError("internal", "house ads: cannot connect to PostgreSQL: " + msg);
        }
        // PostgreSQL sends a notice for each table that already exists; this level silences them.
        // PQexec's result must be cleared even when nobody reads it.
        PQclear(PQexec(conn, "SET client_min_messages = warning"));
        PQclear(PQexec(conn, "SET statement_timeout = '30s'"));
        store = std::make_unique<PostgresAds>(conn);
        bytesType = "BYTEA";
    } else {
        return MakeError("invalid-argument", "unknown storage '" + url + "' (use sqlite:PATH or postgresql://…)");
    }
    // Servers starting together on one PostgreSQL must not make the same table at once.
    const bool shared = bytesType == "BYTEA";
    // The advisory lock belongs to the session, so it spans the separate CREATE statements. SQLite
    // has no such function and relies on its busy timeout.
    if (shared)
        (void)store->Run("SELECT pg_advisory_lock(47576)", {});
    Status made = OkStatus();
    for (const auto& sql : Schema(bytesType)) {
        if (auto r = store->Run(sql.c_str(), {}); !r) {
            // The error is kept and not returned at once, so that the unlock below still runs. The
            // connection stays open with the store, and a lock left held would keep other servers
            // waiting at their start.
            made = r.Err();
            break;
        }
    }
    if (shared)
        (void)store->Run("SELECT pg_advisory_unlock(47576)", {});
    if (!made)
        return made.Err();
    return store;
}

} // namespace cloud
