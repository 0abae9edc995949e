#pragma once

#include <string>
#include <utility>
#include <variant>

namespace varno {

// A failure in normal use: the text is for the log line, never shown to the author.
struct Error {
    std::string what;
};

// A subset of std::expected<T, Error> (g++ 12 has none in C++20 mode).
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    explicit operator bool() const { return m_state.index() == 0; }
    bool has_value() const { return m_state.index() == 0; }

    T& operator*() & { return std::get<0>(m_state); }
    T const& operator*() const& { return std::get<0>(m_state); }
    T&& operator*() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &std::get<0>(m_state); }
    T const* operator->() const { return &std::get<0>(m_state); }

    Error const& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// Result of an operation that yields nothing on success.
struct Done { };

}
