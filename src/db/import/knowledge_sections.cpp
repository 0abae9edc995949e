/*
 * Maps a section name to the name it is stored under by a linear search through a fixed table,
 * comparing only the English column; a name that is already Arabic falls through unchanged.
 */
#include "db/import/knowledge_sections.h"

#include <algorithm>
#include <array>
#include <utility>

namespace varno::db {

namespace {

// The 16 sections in the order the data form offers them: English name, stored name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> sections { {
    { "Characters", "شخصيات" },
    { "Events", "أحداث" },
    { "Ideas", "أفكار" },
    { "Places", "أماكن" },
    { "Relationships", "علاقات" },
    { "Phenomena", "ظواهر" },
    { "Values", "قيم" },
    { "Scenes", "مشاهد" },
    { "Emotions", "عواطف" },
    { "Conflicts", "صراعات" },
    { "Principles", "مبادئ" },
    { "Tools", "أدوات" },
    { "Backgrounds", "خلفيات" },
    { "Themes", "اتجاهات" },
    { "Knowledge", "معارف" },
    { "Symbols", "رموز" },
} };

constexpr char ascii_lower(char c)
{
    // Bytes outside A-Z, including those of multi-byte UTF-8 characters, pass through untouched,
    // and the result does not depend on the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // Lengths must match as well: "EVENTS" equals "Events", but "Event" does not.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}

std::string stored_section_name(std::string_view section)
{
    for (auto const& [english, stored] : sections) {
        if (equal_ignoring_ascii_case(section, english))
            return std::string(stored);
    }
    return std::string(section);
}

}
