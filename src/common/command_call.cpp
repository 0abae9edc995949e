#include "common/command_call.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

namespace varno {

using nlohmann::json;

CommandResponder::CommandResponder(std::string command_name, Deliver deliver)
    : m_command_name(std::move(command_name))
    , m_deliver(std::move(deliver))
{
}

CommandResponder::~CommandResponder() { release_unanswered(); }

CommandResponder::CommandResponder(CommandResponder&& other) noexcept
    : m_command_name(std::move(other.m_command_name))
    , m_deliver(std::exchange(other.m_deliver, nullptr))
{
}

CommandResponder& CommandResponder::operator=(CommandResponder&& other) noexcept
{
    if (this != &other) {
        release_unanswered();
        m_command_name = std::move(other.m_command_name);
        m_deliver = std::exchange(other.m_deliver, nullptr);
    }
    return *this;
}

void CommandResponder::answer(CommandReply reply) &&
{
    auto deliver = std::exchange(m_deliver, nullptr);
    if (deliver)
        deliver(std::move(reply));
}

void CommandResponder::release_unanswered() noexcept
{
    auto deliver = std::exchange(m_deliver, nullptr);
    if (!deliver)
        return;
    // Runs in a destructor, possibly during unwinding: nothing may escape.
    try {
        deliver(CommandReply::reject(dropped_call_text(m_command_name)));
    } catch (std::exception const& e) {
        std::cerr << "dispatch: answering a dropped call failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "dispatch: answering a dropped call failed\n";
    }
}

std::string dropped_call_text(std::string_view command_name)
{
    return "command " + std::string(command_name) + " ended without an answer";
}

namespace {

// Binary subtype marking an integer kept as its digits.
constexpr std::uint64_t oversized_integer_subtype = 0x49;

// Builds the DOM like nlohmann's own parser, except for integers beyond 64 bits, and refuses
// nesting deeper than max_nesting: whatever later walks the value recursively (writing it,
// reading a request) then cannot exhaust the stack.
class ExactDomBuilder {
public:
    static constexpr std::size_t max_nesting = 128;

    explicit ExactDomBuilder(json& root)
        : m_root(root)
    {
    }

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, json::string_t const& lexeme)
    {
        if (lexeme.find_first_of(".eE") == json::string_t::npos) {
            return put(json::binary(std::vector<std::uint8_t>(lexeme.begin(), lexeme.end()),
                oversized_integer_subtype));
        }
        return put(json(value));
    }
    bool string(json::string_t& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
    bool start_object(std::size_t)
    {
        if (m_stack.size() >= max_nesting)
            return false;
        m_stack.push_back(put_container(json::object()));
        return true;
    }
    bool key(json::string_t& name)
    {
        m_pending_key = &(*m_stack.back())[name];
        return true;
    }
    bool end_object()
    {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (m_stack.size() >= max_nesting)
            return false;
        m_stack.push_back(put_container(json::array()));
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

private:
    json* put_container(json value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *m_pending_key = std::move(value);
        return m_pending_key;
    }
    bool put(json value)
    {
        put_container(std::move(value));
        return true;
    }

    json& m_root;
    std::vector<json*> m_stack;
    json* m_pending_key { nullptr };
};

// What the escape at `at` encodes, when it is a "\uXXXX" escape of a UTF-16 surrogate.
enum class Surrogate { None, High, Low };

Surrogate surrogate_escape_at(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return Surrogate::None;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        char const c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return Surrogate::None;
        value = value * 16 + digit;
    }
    if (value >= 0xD800 && value <= 0xDBFF)
        return Surrogate::High;
    if (value >= 0xDC00 && value <= 0xDFFF)
        return Surrogate::Low;
    return Surrogate::None;
}

// A JavaScript string may hold a surrogate without its partner (pasted text can), and
// JSON.stringify writes one as a "\uXXXX" escape, which the JSON reader refuses. A copy of the
// text with each such escape replaced by "\ufffd" (of the same length), or nullopt when the
// text holds none. Backslashes occur only inside strings of valid JSON, so every escape is
// found by its backslash; the character after one never starts another.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text)
{
    std::optional<std::string> mended;
    for (auto at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        auto const kind = surrogate_escape_at(text, at);
        if (kind == Surrogate::High && surrogate_escape_at(text, at + 6) == Surrogate::Low) {
            at += 12;
        } else if (kind != Surrogate::None) {
            if (!mended)
                mended.emplace(text);
            mended->replace(at, 6, "\\ufffd");
            at += 6;
        } else {
            at += 2;
        }
    }
    return mended;
}

}

json parse_command_args(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return nullptr;
    json root;
    ExactDomBuilder builder(root);
    bool parsed = false;
    try {
        parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
            /*strict =*/true);
    } catch (std::exception const&) {
        parsed = false;
    }
    if (!parsed) {
        // A lone surrogate is stored as U+FFFD rather than refusing the whole call.
        if (auto mended = with_lone_surrogates_replaced(text))
            return parse_command_args(*mended);
        return json(json::value_t::discarded);
    }
    return root;
}

namespace {

// Reads the members of a message that is not valid JSON as a whole, far enough to find its
// command name: each top-level key and the "cmd" value must be valid JSON strings; every other
// value is skipped by its brackets and quotes, whatever it holds (NaN, 1e400, deep nesting).
class MessageScanner {
public:
    explicit MessageScanner(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<std::string> command_name()
    {
        std::optional<std::string> name;
        if (!take('{'))
            return std::nullopt;
        if (take('}'))
            return std::nullopt;
        while (true) {
            auto key = string();
            if (!key && !skip_string()) // a key that is no valid string cannot be "cmd"
                return name;
            if (!take(':'))
                return name;
            if (key == "cmd") {
                name = string();
                if (!name)
                    return std::nullopt;
            } else if (!skip_value()) {
                return name;
            }
            if (!take(','))
                return name;
        }
    }

private:
    void skip_blanks()
    {
        while (m_at < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
    }
    bool take(char c)
    {
        skip_blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // The end of the string that starts at m_at (after its closing quote), or npos.
    std::size_t string_end() const
    {
        for (std::size_t at = m_at + 1; at < m_text.size(); ++at) {
            if (m_text[at] == '\\')
                ++at;
            else if (m_text[at] == '"')
                return at + 1;
        }
        return std::string_view::npos;
    }
    std::optional<std::string> string()
    {
        skip_blanks();
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return std::nullopt;
        auto end = string_end();
        if (end == std::string_view::npos)
            return std::nullopt;
        json value = json::parse(m_text.substr(m_at, end - m_at), nullptr, /*allow_exceptions =*/false);
        if (!value.is_string())
            return std::nullopt;
        m_at = end;
        return value.get<std::string>();
    }
    bool skip_string()
    {
        skip_blanks();
        if (m_at >= m_text.size() || m_text[m_at] != '"')
            return false;
        auto end = string_end();
        if (end == std::string_view::npos)
            return false;
        m_at = end;
        return true;
    }
    bool skip_value()
    {
        skip_blanks();
        std::size_t depth = 0;
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (c == '"') {
                auto end = string_end();
                if (end == std::string_view::npos)
                    return false;
                m_at = end;
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}'))
                return true;
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && depth-- == 0)
                return false;
            ++m_at;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

}

std::optional<CommandMessage> read_command_message(std::string_view text)
{
    json message = parse_command_args(text);
    if (message.is_discarded()) {
        // A message that still names its command is answered as that command's call with
        // arguments that are not valid JSON.
        auto name = MessageScanner(text).command_name();
        if (!name)
            return std::nullopt;
        return CommandMessage { .name = std::move(*name), .args = json(json::value_t::discarded) };
    }
    if (!message.is_object())
        return std::nullopt;
    auto name = message.find("cmd");
    if (name == message.end() || !name->is_string())
        return std::nullopt;
    CommandMessage result { .name = name->get<std::string>(), .args = nullptr };
    if (auto args = message.find("args"); args != message.end())
        result.args = std::move(*args);
    return result;
}

bool is_oversized_integer(json const& value)
{
    return value.is_binary() && value.get_binary().has_subtype()
        && value.get_binary().subtype() == oversized_integer_subtype;
}

std::string_view oversized_integer_digits(json const& value)
{
    auto const& bytes = value.get_binary();
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

json plain_json(json value)
{
    if (is_oversized_integer(value))
        return json(std::strtod(std::string(oversized_integer_digits(value)).c_str(), nullptr));
    if (value.is_structured()) {
        for (auto& element : value)
            element = plain_json(std::move(element));
    }
    return value;
}

}
