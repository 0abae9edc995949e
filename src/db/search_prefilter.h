#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::db {

// A character of the pair as the 32-byte block test knows it: its stored bytes, compared after
// `fold` is set in the first (0x20 for an ASCII letter in either case).
struct BlockChar {
    std::array<std::uint8_t, 2> bytes {};
    std::uint8_t size {};
    std::uint8_t fold {};
};

// Rules out, without building it, a text whose search form cannot hold `needle` (itself a
// search form). It looks for the needle's rarest pair of adjacent characters, ASCII or Arabic:
// in the text as stored the pair may be split by dropped marks and its letters may be capitals.
// With AVX2 the whole pair is tested at 32 positions at once; otherwise, and for the last
// bytes, the pair's rarer character is looked for first. may_hold() answers true whenever it
// cannot tell, and always for a needle without such a pair. Immutable once built; safe to share
// between threads.
class FormPrefilter {
public:
    explicit FormPrefilter(std::string_view needle);

    bool may_hold(std::string_view text) const;

    // How common the tested pair is in running text (the product of its characters' rough
    // shares): of several filters, the one with the lowest rules out the most. Infinite for a
    // filter that rules nothing out.
    double pair_share() const { return m_active ? m_pair_share : std::numeric_limits<double>::infinity(); }

private:
    bool may_hold_from(std::string_view text, std::size_t from) const;
    bool matches_before(std::string_view text, std::size_t end) const;
    bool matches_after(std::string_view text, std::size_t start) const;

    bool m_active { false };
    double m_pair_share { 0 };
    bool m_anchor_first { true };   // the anchor is the pair's first character
    // The stored forms of the pair's characters, built once: see stored_forms().
    std::vector<std::string> m_first_forms;
    std::vector<std::string> m_second_forms;
    // Both set when the block test knows the pair's characters.
    std::optional<BlockChar> m_block_first;
    std::optional<BlockChar> m_block_second;
};

}
