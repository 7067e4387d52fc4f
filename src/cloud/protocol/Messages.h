#pragma once
// WebSocket and HTTP message types of bingo-cloud with their JSON forms (docs/protocol.md §3–4).
// Parsing reports bad input as a Result error ("invalid-argument", "unimplemented"), never by throwing.

#include "cloud/protocol/Result.h"
#include "cloud/protocol/Value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cloud {

/// The server's bounds; the client may use them to refuse early.
struct Limits {
    std::size_t maxFrameBytes = 1u << 20;
    std::size_t maxDocumentBytes = std::size_t{64} * 1024;
    std::size_t maxFields = 256;
    std::size_t maxArrayLength = 1000;
    std::size_t maxAnyOf = 30;
    std::size_t maxFilters = 10;
    std::size_t maxQueryResults = 1000;
    std::size_t maxWritesPerCommit = 20;
    std::size_t maxListeners = 100;
    std::size_t maxUploadBytes = 1u << 20;
};

/// A document as the server reports it; an absent one has exists false and version 0.
struct Document {
    std::string path;
    bool exists = false;
    std::int64_t version = 0;
    Map fields;
};
nlohmann::json DocumentToJson(const Document& doc);
Result<Document> DocumentFromJson(const nlohmann::json& json);

struct Filter {
    enum class Op { Equal, In };
    std::string field;
    Op op = Op::Equal;
    std::vector<Value> values; ///< one value for Equal, 1–30 for In
};

struct OrderBy {
    enum class Direction { Asc, Desc };
    std::string field;
    Direction direction = Direction::Asc;
};

/// A query on one collection: AND of filters, optional ordering and limit.
struct Query {
    std::string collection;
    std::vector<Filter> where;
    std::optional<OrderBy> orderBy;
    std::optional<std::int64_t> limit;
};
nlohmann::json QueryToJson(const Query& query);
Result<Query> QueryFromJson(const nlohmann::json& json);
/// Whether a document's fields pass every filter of the query (and hold its ordering field).
bool QueryMatches(const Query& query, const Map& fields);
/// Ordering of two matching documents under the query: ordering field, then path.
bool QueryLess(const Query& query, const Document& a, const Document& b);

struct Precondition {
    enum class Kind { Version, Exists, Absent };
    std::string path;
    Kind kind = Kind::Version;
    std::int64_t version = 0;
};

struct Write {
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    std::string path;
    Map fields;
    bool merge = false;
};

struct AuthRequest {
    std::string token;
};
struct PingRequest {};
struct SetRequest {
    std::string path;
    Map fields;
    bool merge = false;
};
struct UpdateRequest {
    std::string path;
    Map fields;
};
struct DeleteRequest {
    std::string path;
};
struct GetRequest {
    std::string path;
};
struct QueryRequest {
    Query query;
};
/// Exactly one of docPath and query is set.
struct ListenRequest {
    std::optional<std::string> docPath;
    std::optional<Query> query;
};
struct UnlistenRequest {
    std::int64_t listen = 0;
};
struct CommitRequest {
    std::vector<Precondition> preconditions;
    std::vector<Write> writes;
};
struct EventRequest {
    std::string kind; ///< "analytics" or "attribution"
    std::string name;
    Map params;
};
struct PushRegisterRequest {
    std::string token;
};
struct PushAckRequest {
    std::string token;
    std::string msgId;
};

using RequestBody =
    std::variant<AuthRequest, PingRequest, SetRequest, UpdateRequest, DeleteRequest, GetRequest, QueryRequest,
                 ListenRequest, UnlistenRequest, CommitRequest, EventRequest, PushRegisterRequest, PushAckRequest>;

/// One client request with its id.
struct Request {
    std::int64_t id = 0;
    RequestBody body;
};

/// The "op" text of a request body ("set", "commit", …).
const char* OpName(const RequestBody& body);
nlohmann::json RequestToJson(const Request& request);
std::string SerializeRequest(const Request& request);
/// Parses and validates one frame (paths, ids, field names, value types).
Result<Request> ParseRequest(std::string_view text);
/// The "id" of a frame when it can be found, for answering a frame that failed to parse.
std::optional<std::int64_t> PeekRequestId(std::string_view text);

/// The reply to request `id` (absent when the frame's id could not be read).
struct Reply {
    std::optional<std::int64_t> id;
    std::optional<Error> error;
    /// The result fields; a refusal may carry some too (a refused commit's "current").
    nlohmann::json result = nlohmann::json::object();
};

struct QueryChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    Document doc;
};
const char* ChangeTypeName(QueryChange::Type type);

/// A listener snapshot: a document target fills doc; a query target fills docs and changes.
struct Snapshot {
    std::int64_t listen = 0;
    bool isQuery = false;
    bool initial = false;
    std::optional<Document> doc;
    std::vector<Document> docs;
    std::vector<QueryChange> changes;
};

struct ListenError {
    std::int64_t listen = 0;
    Error error;
};

struct PushDelivery {
    std::string token;
    std::string msgId;
    std::string text;
    Timestamp sentAt;
};

/// A server frame assembled from pieces. A document is encoded once and its text shared by every
/// frame that carries it; only the small glue around it (the listen id, the change types) is
/// built per listener.
class SharedFrame {
public:
    using Piece = std::shared_ptr<const std::string>;
    SharedFrame() = default;
    explicit SharedFrame(std::string text) { Add(std::move(text)); }
    void Add(Piece piece);
    void Add(std::string text) { Add(std::make_shared<const std::string>(std::move(text))); }
    const std::vector<Piece>& Pieces() const { return m_pieces; }
    /// Bytes of the whole frame.
    std::size_t Size() const { return m_size; }
    std::string Joined() const;

private:
    std::vector<Piece> m_pieces;
    std::size_t m_size = 0;
};

/// The JSON text of a document as snapshots carry it, to be shared between frames.
SharedFrame::Piece EncodeDocument(const Document& doc);
/// The same, around its fields already encoded (`fieldsText`, MapToText of doc.fields, as a
/// commit stored them): the fields are not encoded again.
SharedFrame::Piece EncodeDocument(const Document& doc, const std::string& fieldsText);
/// The successful answer to a get around an encoded document: the bytes of
/// SerializeServerMessage(Reply{id, none, {"doc": …}}) without building the JSON tree.
SharedFrame DocumentReplyFrame(std::int64_t id, const SharedFrame::Piece& doc);
/// The "aborted" answer to a commit whose preconditions failed, with the current state of each
/// document that failed them (`current`): the bytes of SerializeServerMessage(Reply{id, error,
/// {"current": […]}}) without building the JSON tree.
SharedFrame RefusedCommitFrame(std::int64_t id, const Error& error, const std::vector<SharedFrame::Piece>& current);
/// A document listener's snapshot around an encoded document.
SharedFrame DocumentSnapshotFrame(std::int64_t listen, const SharedFrame::Piece& doc);
/// A query listener's snapshot: the visible documents and the changes, all already encoded.
SharedFrame QuerySnapshotFrame(std::int64_t listen, bool initial, const std::vector<SharedFrame::Piece>& docs,
                               const std::vector<std::pair<QueryChange::Type, SharedFrame::Piece>>& changes);

using ServerMessage = std::variant<Reply, Snapshot, ListenError, PushDelivery>;
nlohmann::json ServerMessageToJson(const ServerMessage& message);
std::string SerializeServerMessage(const ServerMessage& message);
/// Reads one server frame: the direct decoder of DirectDecode.h first, the general parser when it
/// declines the frame. Defined in DirectDecode.cpp.
Result<ServerMessage> ParseServerMessage(std::string_view text);
/// The reference parser, through a JSON tree: ParseServerMessage's answer whenever the direct
/// decoder declines.
Result<ServerMessage> ParseServerMessageGeneral(std::string_view text);

/// Typed readers of reply results.
Result<Document> ReplyDocument(const Reply& reply);
Result<std::vector<Document>> ReplyDocuments(const Reply& reply);
Result<std::int64_t> ReplyVersion(const Reply& reply);
/// The documents an "aborted" commit answer names as the states that refused it; empty when the
/// answer has none (an older server) or they cannot be read.
std::vector<Document> RefusedCurrent(const Reply& reply);

/// HTTP sign-in answer (both anonymous and refresh).
struct AuthReply {
    std::string uid;
    std::string refreshSecret;
    std::string token;
    std::int64_t expiresIn = 0;
};
nlohmann::json AuthReplyToJson(const AuthReply& reply);
Result<AuthReply> AuthReplyFromJson(const nlohmann::json& json);

/// HTTP upload answer and object metadata.
struct ObjectInfo {
    std::string name;
    std::string contentType;
    std::int64_t size = 0;
    std::string md5Hash; ///< base64 of the MD5 digest
    std::string md5Hex;
    Timestamp updated;
};
nlohmann::json ObjectInfoToJson(const ObjectInfo& info);
Result<ObjectInfo> ObjectInfoFromJson(const nlohmann::json& json);

/// HTTP remote configuration answer.
struct ConfigSnapshot {
    std::int64_t version = 0;
    std::map<std::string, std::string> values;
};
nlohmann::json ConfigSnapshotToJson(const ConfigSnapshot& config);
Result<ConfigSnapshot> ConfigSnapshotFromJson(const nlohmann::json& json);

/// Default TCP port of bingo-cloud and of the game's embedded server.
inline constexpr unsigned short kDefaultPort = 47575;
/// WebSocket upgrade target.
inline constexpr const char* kWebSocketTarget = "/v0/ws";

} // namespace cloud
