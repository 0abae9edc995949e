#include "common/utf8.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varno {

namespace {

enum class Sequence { Valid, Incomplete, Invalid };

struct SequenceScan {
    Sequence kind;
    // Valid: the sequence's length. Incomplete: the bytes left. Invalid: the maximal invalid
    // subpart (at least 1).
    std::size_t length;
};

// The sequence starting at `at`: valid, cut short by the end of the bytes, or invalid.
SequenceScan scan_sequence(std::span<std::uint8_t const> bytes, std::size_t at)
{
    std::uint8_t lead = bytes[at];
    if (lead < 0x80)
        return { Sequence::Valid, 1 };
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;   // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else
        return { Sequence::Invalid, 1 };
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return { Sequence::Incomplete, i };
        std::uint8_t byte = bytes[at + i];
        bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!fits)
            return { Sequence::Invalid, i };
    }
    return { Sequence::Valid, length };
}

}

std::string decode_utf8_lossy(std::span<std::uint8_t const> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto scan = scan_sequence(bytes, at);
        if (scan.kind == Sequence::Valid)
            out.append(reinterpret_cast<char const*>(bytes.data() + at), scan.length);
        else
            out.append(replacement_character);
        at += scan.length;
    }
    return out;
}

namespace {

// Validation as a shift automaton: each state is a bit offset (a multiple of 6) and the
// 64-bit row of a byte holds, at each state's offset, the state that byte leads to. One
// table load that does not depend on the state and one shift per byte, no branches.
enum ShiftState : unsigned {
    state_error = 0,   // must be 0: the row of every byte keeps it
    state_accept = 6,
    state_tail1 = 12,  // one continuation byte to go
    state_tail2 = 18,
    state_tail3 = 24,
    state_e0 = 30,     // after E0: A0..BF
    state_ed = 36,     // after ED: 80..9F (no surrogates)
    state_f0 = 42,     // after F0: 90..BF
    state_f4 = 48,     // after F4: 80..8F (nothing above U+10FFFF)
};

constexpr unsigned next_state(unsigned state, unsigned byte)
{
    bool continuation = byte >= 0x80 && byte <= 0xBF;
    switch (state) {
    case state_accept:
        if (byte < 0x80)
            return state_accept;
        if (byte >= 0xC2 && byte <= 0xDF)
            return state_tail1;
        if (byte == 0xE0)
            return state_e0;
        if (byte == 0xED)
            return state_ed;
        if (byte >= 0xE1 && byte <= 0xEF)
            return state_tail2;
        if (byte == 0xF0)
            return state_f0;
        if (byte == 0xF4)
            return state_f4;
        if (byte >= 0xF1 && byte <= 0xF3)
            return state_tail3;
        return state_error;
    case state_tail1:
        return continuation ? state_accept : state_error;
    case state_tail2:
        return continuation ? state_tail1 : state_error;
    case state_tail3:
        return continuation ? state_tail2 : state_error;
    case state_e0:
        return byte >= 0xA0 && byte <= 0xBF ? state_tail1 : state_error;
    case state_ed:
        return byte >= 0x80 && byte <= 0x9F ? state_tail1 : state_error;
    case state_f0:
        return byte >= 0x90 && byte <= 0xBF ? state_tail2 : state_error;
    case state_f4:
        return byte >= 0x80 && byte <= 0x8F ? state_tail2 : state_error;
    default:
        return state_error;
    }
}

constexpr auto shift_rows = [] {
    std::array<std::uint64_t, 256> rows {};
    constexpr unsigned states[] = { state_accept, state_tail1, state_tail2, state_tail3, state_e0, state_ed,
        state_f0, state_f4 };
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned state : states)
            rows[byte] |= std::uint64_t { next_state(state, byte) } << state;
    return rows;
}();

}

namespace {

std::uint64_t run_automaton(std::uint8_t const* begin, std::uint8_t const* end, std::uint64_t state)
{
    for (; begin != end; ++begin)
        state = shift_rows[*begin] >> (state & 63);
    return state & 63;
}

bool is_continuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

}

namespace {

// The automaton over the whole text, in four lanes when it is long enough.
bool is_valid_utf8_scalar(std::uint8_t const* data, std::size_t size)
{
    constexpr std::size_t lanes = 4;
    if (size < 64)
        return run_automaton(data, data + size, state_accept) == state_accept;

    // UTF-8 resynchronises at every byte that is not a continuation byte, so the text splits
    // into four pieces that validate on their own; running them side by side gives the
    // processor four independent chains instead of one. Four continuation bytes in a row
    // are never valid.
    std::array<std::size_t, lanes + 1> cut {};
    cut[lanes] = size;
    for (std::size_t lane = 1; lane < lanes; ++lane) {
        std::size_t at = size * lane / lanes;
        for (int back = 0; back < 3 && is_continuation(data[at]); ++back)
            --at;
        if (is_continuation(data[at]))
            return false;
        cut[lane] = at;
    }
    std::size_t shortest = size;
    for (std::size_t lane = 0; lane < lanes; ++lane)
        shortest = std::min(shortest, cut[lane + 1] - cut[lane]);

    std::array<std::uint64_t, lanes> state { state_accept, state_accept, state_accept, state_accept };
    for (std::size_t i = 0; i < shortest; ++i) {
        state[0] = shift_rows[data[cut[0] + i]] >> (state[0] & 63);
        state[1] = shift_rows[data[cut[1] + i]] >> (state[1] & 63);
        state[2] = shift_rows[data[cut[2] + i]] >> (state[2] & 63);
        state[3] = shift_rows[data[cut[3] + i]] >> (state[3] & 63);
    }
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        if (run_automaton(data + cut[lane] + shortest, data + cut[lane + 1], state[lane]) != state_accept)
            return false;
    }
    return true;
}

}

bool is_valid_utf8(std::span<std::uint8_t const> bytes)
{
    std::uint8_t const* data = bytes.data();
    std::size_t const size = bytes.size();
#if defined(__SSE2__)
    // Novels are ASCII and two-byte characters (Arabic, Latin accents) almost throughout. A block
    // of 16 bytes made of those alone is checked at once: every byte is ASCII, a lead byte
    // C2..DF or a continuation byte, and the continuation bytes are exactly those that follow a
    // lead byte. Any other block goes through the automaton from the character it starts in to
    // the first character boundary after it.
    std::size_t i = 0;
    bool pending_lead = false;   // the byte before i is a lead byte waiting for its continuation
    while (i + 16 <= size) {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + i));
        auto const non_ascii = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (non_ascii == 0 && !pending_lead) {
            i += 16;
            continue;
        }
        // Lead bytes C2..DF: 0x3E + byte lands on 0x00..0x1D (wrapping), the rest above.
        __m128i const shifted = _mm_add_epi8(v, _mm_set1_epi8(0x3E));
        auto const lead = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(0x1D)), shifted)));
        auto const continuation = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)))));
        bool const simple = (non_ascii & ~(lead | continuation)) == 0
            && continuation == (((lead << 1) | unsigned { pending_lead }) & 0xFFFF);
        if (simple) {
            pending_lead = (lead >> 15) != 0;
            i += 16;
            continue;
        }
        std::size_t at = pending_lead ? i - 1 : i;
        std::uint64_t state = state_accept;
        while (at < size && (at < i + 16 || (state & 63) != state_accept)) {
            state = shift_rows[data[at++]] >> (state & 63);
            if ((state & 63) == state_error)
                return false;
        }
        if ((state & 63) != state_accept)
            return false;   // the text ended inside a character
        i = at;
        pending_lead = false;
    }
    std::size_t const rest = pending_lead ? i - 1 : i;
    return is_valid_utf8_scalar(data + rest, size - rest);
#else
    return is_valid_utf8_scalar(data, size);
#endif
}

std::size_t count_code_points(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::size_t advance_code_points(std::string_view text, std::size_t from, std::size_t count)
{
    std::size_t i = from;
    while (count > 0 && i < text.size()) {
        ++i;
        while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80)
            ++i;
        --count;
    }
    return i;
}

std::string Utf8Stream::push(std::string_view piece)
{
    std::string bytes = std::move(m_pending);
    m_pending.clear();
    bytes.append(piece);
    std::span<std::uint8_t const> const view(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        auto scan = scan_sequence(view, pos);
        switch (scan.kind) {
        case Sequence::Valid:
            out.append(bytes, pos, scan.length);
            pos += scan.length;
            break;
        case Sequence::Incomplete:
            m_pending = bytes.substr(pos);
            return out;
        case Sequence::Invalid:
            // One replacement per byte: the next byte may start a character of its own.
            out.append(replacement_character);
            ++pos;
            break;
        }
    }
    return out;
}

}
