#pragma once
// Error values shared by the cloud client and server: fallible calls return a Result, never throw.

#include <string>
#include <utility>
#include <variant>

namespace cloud {

/// Protocol error: a code from docs/protocol.md ("invalid-argument", "permission-denied", …) and a message.
struct Error {
    std::string code;
    std::string message;
};

inline Error MakeError(std::string code, std::string message) { return Error{std::move(code), std::move(message)}; }

/// A value of T or an Error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(m_data); }
    const T& Value() const& { return std::get<0>(m_data); }
    T&& Value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &std::get<0>(m_data); }
    const T* operator->() const { return &std::get<0>(m_data); }
    T& operator*() & { return std::get<0>(m_data); }
    const T& operator*() const& { return std::get<0>(m_data); }

    const cloud::Error& Err() const { return std::get<1>(m_data); }

private:
    std::variant<T, cloud::Error> m_data;
};

/// Result of an operation with no value.
struct Unit {};
using Status = Result<Unit>;
inline Status OkStatus() { return Unit{}; }

} // namespace cloud
