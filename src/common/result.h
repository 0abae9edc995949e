#pragma once

#include <string>
#include <utility>
#include <variant>

namespace varno {

// A failure in normal use: the text is for the log line, never shown to the author.
struct Error {
    std::string what;
};

// A failure whose caller tells the cases apart: `kind` is the domain's enum to switch on;
// `what` is the log text, or the detail the kind's message carries (a system error's text).
template<typename Kind>
struct KindError {
    Kind kind;
    std::string what {};
};

// A subset of std::expected<T, E> (g++ 12 has none in C++20 mode).
template<typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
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

    E const& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// Result of an operation that yields nothing on success.
struct Done { };

}
