#pragma once
// The house-ad creatives an operator adds with `bingo-cloud ads add`, with their pictures, kept
// in the server's database (SQLite or PostgreSQL, one schema) on a connection of their own.

#include "cloud/protocol/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

/// The formats a creative may have, as the game asks for them.
inline constexpr const char* kHouseAdFormats[] = {"banner",   "interstitial", "rewarded", "rewarded_interstitial",
                                                  "app_open", "native"};

bool IsHouseAdFormat(const std::string& format);
/// Shown over everything with a running time: interstitial, rewarded, rewarded_interstitial, app_open.
bool IsFullScreenFormat(const std::string& format);
bool IsRewardedFormat(const std::string& format);

/// One picture of a creative: frame "0", "1", … or "icon".
struct HouseAdMedia {
    std::string name;
    std::string contentType; ///< "image/png" or "image/jpeg", from the bytes
    std::string data;
    std::string md5Hex; ///< the picture's ETag
};

struct HouseAdRecord {
    std::string id; ///< made by the store on Add
    std::string format;
    std::string unit;
    std::int64_t frameCount = 0;
    std::int64_t frameMs = 100;
    bool hasIcon = false;
    std::string click;
    std::int64_t durationMs = 0;
    std::int64_t reward = 0;
    std::string title;
    std::string body;
    std::string callToAction;
    std::int64_t valueMicros = 0; ///< what an impression is worth, in millionths of `currency`
    std::string currency = "USD";
    bool enabled = true;
    std::int64_t createdMicros = 0;
};

/// What `Add` is given: the fields and the picture files' bytes.
struct NewHouseAd {
    HouseAdRecord record; ///< id, frameCount, hasIcon and createdMicros are filled in by Add
    std::vector<std::string> frames;
    std::optional<std::string> icon;
};

/// Every rule a creative must meet; an "invalid-argument" error naming the first one broken.
Status ValidateHouseAd(const NewHouseAd& ad);
/// An http:// or https:// address with a host and no spaces or control characters.
bool IsClickAddress(const std::string& url);
/// A unit id: 1-128 letters, digits, '.', '_' or '-'.
bool IsUnitId(const std::string& unit);

class HouseAdStore {
public:
    virtual ~HouseAdStore() = default;

    /// Validates, then stores the creative and its pictures in one transaction; its new id.
    Result<std::string> Add(NewHouseAd ad, std::int64_t nowMicros);
    /// Creatives in the order they were added; empty filters match all.
    Result<std::vector<HouseAdRecord>> List(const std::string& format, const std::string& unit, bool enabledOnly);
    Result<std::optional<HouseAdRecord>> Find(const std::string& id);
    /// False when there is no such creative.
    Result<bool> Remove(const std::string& id);
    Result<bool> SetEnabled(const std::string& id, bool enabled);
    Result<std::optional<HouseAdMedia>> Media(const std::string& id, const std::string& name);

    /// A parameter or a column: text (numbers as their text), bytes, or NULL.
    struct Cell {
        std::optional<std::string> value;
        bool binary = false;
        bool integer = false; ///< a parameter that SQLite must compare as a number
    };
    using Row = std::vector<Cell>;

protected:
    friend Result<std::unique_ptr<HouseAdStore>> OpenHouseAdStore(const std::string& url);
    /// Runs one statement with $1, $2, … parameters; the rows it returns.
    virtual Result<std::vector<Row>> Run(const char* sql, const std::vector<Cell>& params) = 0;
};

/// Opens the creatives' tables in the database at "sqlite:PATH" or "postgresql://…", making them if needed.
Result<std::unique_ptr<HouseAdStore>> OpenHouseAdStore(const std::string& url);

} // namespace cloud
