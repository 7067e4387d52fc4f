#include "cloud/protocol/DirectDecode.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace cloud {

namespace {

using nlohmann::json;

// Reply results stay JSON, which the general parser nests without bound; deeper ones are left to
// it so that this decoder's recursion stays small.
constexpr int kMaxJsonDepth = 64;

// A number token of the JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
struct Number {
    std::string_view text;
    bool integral = true; // neither fraction nor exponent
};

// Reads JSON tokens from the front of a frame. Each read skips the whitespace before its token and
// answers false on anything else, leaving the cursor where it stopped.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_pos(text.data()), m_end(text.data() + text.size()) {}

    // Whether only whitespace is left.
    bool AtEnd() {
        SkipSpace();
        return m_pos == m_end;
    }

    char Peek() {
        SkipSpace();
        return m_pos != m_end ? *m_pos : '\0';
    }

    bool Eat(char c) {
        SkipSpace();
        if (m_pos == m_end || *m_pos != c)
            return false;
        ++m_pos;
        return true;
    }

    bool EatWord(std::string_view word) {
        SkipSpace();
        if (static_cast<std::size_t>(m_end - m_pos) < word.size() || std::string_view(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    bool ReadBool(bool& out) {
        if (EatWord("true"))
            out = true;
        else if (EatWord("false"))
            out = false;
        else
            return false;
        return true;
    }

    // A string valid until the next ReadStringView: it views the frame itself unless it has
    // escapes, which are decoded into a buffer of the cursor's.
    bool ReadStringView(std::string_view& out) { return ReadString(out, m_buffer); }

    bool ReadString(std::string& out) {
        std::string_view view;
        if (!ReadString(view, out)) {
            out.clear();
            return false;
        }
        if (view.data() != out.data())
            out.assign(view);
        return true;
    }

    bool ReadNumber(Number& out) {
        SkipSpace();
        const char* start = m_pos;
        auto digit = [&] { return m_pos != m_end && *m_pos >= '0' && *m_pos <= '9'; };
        auto digits = [&] {
            if (!digit())
                return false;
            while (digit())
                ++m_pos;
            return true;
        };
        if (m_pos != m_end && *m_pos == '-')
            ++m_pos;
        if (!digit())
            return false;
        if (*m_pos == '0')
            ++m_pos; // no leading zeros: what follows "0" ends the token
        else
            digits();
        out.integral = true;
        if (m_pos != m_end && *m_pos == '.') {
            ++m_pos;
            if (!digits())
                return false;
            out.integral = false;
        }
        if (m_pos != m_end && (*m_pos == 'e' || *m_pos == 'E')) {
            ++m_pos;
            if (m_pos != m_end && (*m_pos == '+' || *m_pos == '-'))
                ++m_pos;
            if (!digits())
                return false;
            out.integral = false;
        }
        out.text = std::string_view(start, static_cast<std::size_t>(m_pos - start));
        return true;
    }

private:
    void SkipSpace() {
        while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
            ++m_pos;
    }

    // `out` views the frame when the string has no escapes; otherwise `buffer` gets the decoded
    // text and `out` views it.
    bool ReadString(std::string_view& out, std::string& buffer) {
        if (!Eat('"'))
            return false;
        const char* start = m_pos;
        const char* run = m_pos; // not yet copied to `buffer`
        bool decoded = false;
        while (m_pos != m_end) {
            const auto c = static_cast<unsigned char>(*m_pos);
            if (c == '"') {
                if (decoded) {
                    buffer.append(run, m_pos);
                    out = buffer;
                } else {
                    out = std::string_view(start, static_cast<std::size_t>(m_pos - start));
                }
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                if (!decoded)
                    buffer.clear();
                decoded = true;
                buffer.append(run, m_pos);
                ++m_pos;
                if (!ReadEscape(buffer))
                    return false;
                run = m_pos;
            } else if (c < 0x20) {
                return false; // control characters must be escaped
            } else if (c < 0x80) {
                ++m_pos;
            } else {
                const std::size_t n = Utf8Length(std::string_view(m_pos, static_cast<std::size_t>(m_end - m_pos)), 0);
                if (n == 0)
                    return false;
                m_pos += n;
            }
        }
        return false;
    }

    // The escape after a backslash, \uXXXX with its surrogate pair, appended as UTF-8.
    bool ReadEscape(std::string& out) {
        if (m_pos == m_end)
            return false;
        switch (*m_pos++) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t cp = 0;
        if (!ReadHex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
            return false; // a low surrogate must follow a high one
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
                return false;
            m_pos += 2;
            if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return true;
    }

    bool ReadHex4(std::uint32_t& out) {
        if (m_end - m_pos < 4)
            return false;
        auto [ptr, ec] = std::from_chars(m_pos, m_pos + 4, out, 16);
        if (ec != std::errc() || ptr != m_pos + 4)
            return false;
        m_pos += 4;
        return true;
    }

    const char* m_pos;
    const char* m_end;
    std::string m_buffer;
};

// Reads an object, calling readMember(key) with the cursor before each member's value. The key
// may view the cursor's buffer, so it is used before the value is read.
template <typename ReadMember>
bool ReadMembers(Cursor& in, ReadMember&& readMember) {
    if (!in.Eat('{'))
        return false;
    if (in.Eat('}'))
        return true;
    do {
        std::string_view key;
        if (!in.ReadStringView(key) || !in.Eat(':') || !readMember(key))
            return false;
    } while (in.Eat(','));
    return in.Eat('}');
}

template <typename ReadElement>
bool ReadElements(Cursor& in, ReadElement&& readElement) {
    if (!in.Eat('['))
        return false;
    if (in.Eat(']'))
        return true;
    do {
        if (!readElement())
            return false;
    } while (in.Eat(','));
    return in.Eat(']');
}

constexpr unsigned Bit(int member) { return 1u << member; }

// Index of `key` among an object's known members, marked in `seen`; -1 for an unknown member or
// a repeated one (the tree keeps the last of duplicates: that is left to the general parser).
template <std::size_t N>
int MemberIndex(const std::array<std::string_view, N>& names, std::string_view key, unsigned& seen) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] != key)
            continue;
        const unsigned bit = Bit(static_cast<int>(i));
        if (seen & bit)
            return -1;
        seen |= bit;
        return static_cast<int>(i);
    }
    return -1;
}

// The value the JSON library stores for a number token: non-negative integers unsigned, negative
// ones signed, and integers beyond 64 bits and all others as doubles (a non-finite one is refused).
bool ToJsonNumber(const Number& n, json& out) {
    const char* first = n.text.data();
    const char* last = first + n.text.size();
    if (n.integral && *first == '-') {
        std::int64_t v = 0;
        if (auto [ptr, ec] = std::from_chars(first, last, v); ec == std::errc() && ptr == last) {
            out = v;
            return true;
        }
    } else if (n.integral) {
        std::uint64_t v = 0;
        if (auto [ptr, ec] = std::from_chars(first, last, v); ec == std::errc() && ptr == last) {
            out = v;
            return true;
        }
    }
    // A double goes through the library's own conversion, so both parsers round it alike (and not
    // every standard library has std::from_chars for doubles). Doubles are rare in frames.
    out = json::parse(n.text, nullptr, false);
    return out.is_number_float();
}

// A protocol integer (an id, a version): a JSON integer within 64 signed bits. The general parser
// refuses the larger ones.
bool ReadProtocolInt(Cursor& in, std::int64_t& out) {
    Number n;
    if (!in.ReadNumber(n) || !n.integral)
        return false;
    auto [ptr, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), out);
    return ec == std::errc() && ptr == n.text.data() + n.text.size();
}

// An "int" or "ts" body: a protocol integer, or decimal text as std::from_chars takes it whole.
bool ReadInt64Body(Cursor& in, std::int64_t& out) {
    if (in.Peek() != '"')
        return ReadProtocolInt(in, out);
    std::string_view text;
    if (!in.ReadStringView(text) || text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool ReadValue(Cursor& in, Value& out, int depth);

// A field map's entries at the level of the value holding it (`depth`), each value one deeper.
bool ReadMap(Cursor& in, Map& map, int depth) {
    if (depth > kMaxValueDepth)
        return false;
    return ReadMembers(in, [&](std::string_view key) {
        const std::size_t before = map.size();
        auto it = map.emplace_hint(map.end(), key, Value()); // encoders write keys sorted
        return map.size() != before && ReadValue(in, it->second, depth + 1);
    });
}

// One tagged value at nesting level `depth`: an object with exactly one type key.
bool ReadValue(Cursor& in, Value& out, int depth) {
    enum Tag { kNull, kBool, kInt, kDouble, kString, kTimestamp, kArray, kMap };
    static constexpr std::array<std::string_view, 8> kTags{"null",   "bool", "int",   "double",
                                                           "string", "ts",   "array", "map"};
    if (depth > kMaxValueDepth)
        return false;
    std::string_view tagText;
    if (!in.Eat('{') || !in.ReadStringView(tagText) || !in.Eat(':'))
        return false;
    unsigned seen = 0;
    const int tag = MemberIndex(kTags, tagText, seen);
    bool ok = false;
    switch (tag) {
    case kNull:
        ok = in.EatWord("true");
        out = Value(nullptr);
        break;
    case kBool: {
        bool b = false;
        ok = in.ReadBool(b);
        out = Value(b);
        break;
    }
    case kInt:
    case kTimestamp: {
        std::int64_t v = 0;
        ok = ReadInt64Body(in, v);
        out = tag == kInt ? Value(v) : Value(Timestamp{v});
        break;
    }
    case kDouble: {
        Number n;
        json number;
        ok = in.ReadNumber(n) && ToJsonNumber(n, number);
        if (ok)
            out = Value(number.get<double>()); // as the general parser converts it ("-0" is +0.0)
        break;
    }
    case kString: {
        std::string s;
        ok = in.ReadString(s);
        out = Value(std::move(s));
        break;
    }
    case kArray: {
        out = Value(Array{});
        Array& elements = out.AsArray();
        ok = ReadElements(in, [&] { return ReadValue(in, elements.emplace_back(), depth + 1); });
        break;
    }
    case kMap:
        out = Value(Map{});
        ok = ReadMap(in, out.AsMap(), depth); // the map shares its level with the value holding it
        break;
    default: return false;
    }
    return ok && in.Eat('}'); // a second type key is refused here
}

bool ReadDocument(Cursor& in, Document& doc) {
    enum { kPath, kExists, kVersion, kFields };
    static constexpr std::array<std::string_view, 4> kNames{"path", "exists", "version", "fields"};
    unsigned seen = 0;
    const bool ok = ReadMembers(in, [&](std::string_view key) {
        switch (MemberIndex(kNames, key, seen)) {
        case kPath: return in.ReadString(doc.path);
        case kExists: return in.ReadBool(doc.exists);
        case kVersion: return ReadProtocolInt(in, doc.version);
        case kFields: return ReadMap(in, doc.fields, 0);
        default: return false;
        }
    });
    return ok && (seen & Bit(kPath)) && (seen & Bit(kVersion));
}

bool ReadDocuments(Cursor& in, std::vector<Document>& docs) {
    return ReadElements(in, [&] { return ReadDocument(in, docs.emplace_back()); });
}

bool ReadChange(Cursor& in, QueryChange& change) {
    enum { kType, kDoc };
    static constexpr std::array<std::string_view, 2> kNames{"type", "doc"};
    static constexpr QueryChange::Type kTypes[] = {QueryChange::Type::Added, QueryChange::Type::Modified,
                                                   QueryChange::Type::Removed};
    unsigned seen = 0;
    const bool ok = ReadMembers(in, [&](std::string_view key) {
        switch (MemberIndex(kNames, key, seen)) {
        case kType: {
            std::string_view type;
            if (!in.ReadStringView(type))
                return false;
            for (auto t : kTypes)
                if (type == ChangeTypeName(t)) {
                    change.type = t;
                    return true;
                }
            return false;
        }
        case kDoc: return ReadDocument(in, change.doc);
        default: return false;
        }
    });
    return ok && seen == (Bit(kType) | Bit(kDoc));
}

// Any JSON value, typed as the JSON library types it, for the result members of a reply.
bool ReadJson(Cursor& in, json& out, int depth) {
    if (depth > kMaxJsonDepth)
        return false;
    switch (in.Peek()) {
    case '{': {
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        return ReadMembers(in, [&](std::string_view key) {
            auto [it, inserted] = members.try_emplace(std::string(key));
            return inserted && ReadJson(in, it->second, depth + 1);
        });
    }
    case '[': {
        out = json::array();
        auto& elements = out.get_ref<json::array_t&>();
        return ReadElements(in, [&] { return ReadJson(in, elements.emplace_back(), depth + 1); });
    }
    case '"': {
        std::string s;
        if (!in.ReadString(s))
            return false;
        out = std::move(s);
        return true;
    }
    case 't':
    case 'f': {
        bool b = false;
        if (!in.ReadBool(b))
            return false;
        out = b;
        return true;
    }
    case 'n': out = nullptr; return in.EatWord("null");
    default: {
        Number n;
        return in.ReadNumber(n) && ToJsonNumber(n, out);
    }
    }
}

bool ReadError(Cursor& in, Error& error) {
    enum { kCode, kMessage };
    static constexpr std::array<std::string_view, 2> kNames{"code", "message"};
    unsigned seen = 0;
    const bool ok = ReadMembers(in, [&](std::string_view key) {
        switch (MemberIndex(kNames, key, seen)) {
        case kCode: return in.ReadString(error.code);
        case kMessage: return in.ReadString(error.message);
        default: return false;
        }
    });
    return ok && seen == (Bit(kCode) | Bit(kMessage));
}

std::optional<ServerMessage> DecodeSnapshot(std::string_view text) {
    enum { kOp, kListen, kDoc, kInitial, kDocs, kChanges };
    static constexpr std::array<std::string_view, 6> kNames{"op", "listen", "doc", "initial", "docs", "changes"};
    Cursor in(text);
    Snapshot s;
    unsigned seen = 0;
    const bool ok = ReadMembers(in, [&](std::string_view key) {
        switch (MemberIndex(kNames, key, seen)) {
        case kOp: {
            std::string_view op;
            return in.ReadStringView(op) && op == "snapshot";
        }
        case kListen: return ReadProtocolInt(in, s.listen);
        case kDoc: return ReadDocument(in, s.doc.emplace());
        case kInitial: return in.ReadBool(s.initial);
        case kDocs: return ReadDocuments(in, s.docs);
        case kChanges: return ReadElements(in, [&] { return ReadChange(in, s.changes.emplace_back()); });
        default: return false;
        }
    });
    if (!ok || !in.AtEnd() || !(seen & Bit(kOp)) || !(seen & Bit(kListen)))
        return std::nullopt;
    // The general parser reads a document target's "doc" and skips any query members beside it.
    const unsigned queryMembers = Bit(kInitial) | Bit(kDocs) | Bit(kChanges);
    if (seen & Bit(kDoc)) {
        if (seen & queryMembers)
            return std::nullopt;
    } else {
        if (!(seen & Bit(kDocs)))
            return std::nullopt;
        s.isQuery = true;
    }
    return ServerMessage{std::move(s)};
}

// A reply: "id", "ok", a refusal's "error", and the result members kept as JSON. Meeting an "op"
// means the frame is another kind of message: its op is handed back in `laterOp`.
std::optional<ServerMessage> DecodeReply(std::string_view text, std::string& laterOp) {
    Cursor in(text);
    Reply r;
    auto& result = r.result.get_ref<json::object_t&>();
    bool seenId = false;
    std::optional<bool> ok;
    std::optional<Error> error;
    const bool read = ReadMembers(in, [&](std::string_view key) {
        if (key == "op") {
            in.ReadString(laterOp); // left empty when it is not text
            return false;
        }
        if (key == "id") {
            if (std::exchange(seenId, true))
                return false;
            if (in.EatWord("null")) // the general parser skips an id that is not an integer
                return true;
            return ReadProtocolInt(in, r.id.emplace());
        }
        if (key == "ok") {
            bool b = false;
            if (ok || !in.ReadBool(b))
                return false;
            ok = b;
            return true;
        }
        if (key == "error")
            return !error && ReadError(in, error.emplace());
        auto [it, inserted] = result.try_emplace(std::string(key));
        return inserted && ReadJson(in, it->second, 1);
    });
    // An accepted reply has an "error" exactly when it is not ok.
    if (!read || !in.AtEnd() || !ok || *ok == error.has_value())
        return std::nullopt;
    r.error = std::move(error);
    return ServerMessage{std::move(r)};
}

} // namespace

std::optional<ServerMessage> DecodeServerMessageDirect(std::string_view text) {
    // The op says how the other members read; the server's snapshot frames write it first. A reply
    // has none, and one met later sends the frame round again as that op's.
    std::string op;
    Cursor head(text);
    std::string_view key;
    const bool opFirst =
        head.Eat('{') && head.ReadStringView(key) && key == "op" && head.Eat(':') && head.ReadString(op);
    if (!opFirst) {
        if (auto reply = DecodeReply(text, op))
            return reply;
    }
    if (op == "snapshot")
        return DecodeSnapshot(text);
    return std::nullopt;
}

// Here rather than in Messages.cpp, so that the general parser's file need not know this one.
Result<ServerMessage> ParseServerMessage(std::string_view text) {
    if (auto message = DecodeServerMessageDirect(text))
        return std::move(*message);
    return ParseServerMessageGeneral(text);
}

} // namespace cloud
