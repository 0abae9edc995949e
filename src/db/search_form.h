#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The search form of a text: Arabic diacritics and the tatweel dropped, then the full
// Unicode lower-case mapping (final sigma included). No other folding, no normalisation.
// Pure functions of their arguments; safe on any thread.

namespace varno::db {

// Appends the search form of `text` to `out`. Invalid UTF-8 reads as U+FFFD, so `out`
// always receives valid UTF-8. Allocates only when `out` must grow.
void append_search_form(std::string_view text, std::string& out);
std::string search_form(std::string_view text);

// The full Unicode lower-case mapping alone (no characters dropped).
void append_lower_case(std::string_view text, std::string& out);
std::string lower_case(std::string_view text);

// Non-overlapping occurrences of `needle` in `text`, counted from the left; 0 for an empty
// needle or text.
std::int64_t count_occurrences(std::string_view text, std::string_view needle);

// 30 characters before the first occurrence of `needle` in the lower-cased `text`, the
// occurrence and 50 after; cut to 80 characters followed by "..." when longer. Without an
// occurrence, the first 80 characters. Counted in code points, cut from `text`.
std::string make_search_snippet(std::string_view text, std::string_view needle);

// As make_search_snippet for a `text` that is already lower-case (a search form).
std::string make_form_snippet(std::string_view form, std::string_view needle);

}
