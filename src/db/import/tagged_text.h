#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::db {

// One known tag and the raw lines that follow its tag line, up to the next known tag line.
struct TaggedSection {
    std::string tag;
    std::vector<std::string_view> lines; // untrimmed, views into the scanned text
};

// The tag name of a tag line: "###", one or more of A-Z, then only Unicode white space.
// Anything else (a blank before the name, lower case, digits, indentation) gives nullopt.
std::optional<std::string_view> tag_line_name(std::string_view line);

// Splits text into lines at "\n" (a "\r" right before it is dropped; an empty remainder after
// the last "\n" is no line) and groups them into sections of the known tags, in text order.
// A tag line with an unknown name is an ordinary line; lines before the first known tag are
// dropped. The sections view into `text`, which must outlive them.
std::vector<TaggedSection> split_tagged_sections(std::string_view text,
    std::vector<std::string_view> const& known_tags);

// The section's lines trimmed of white space at both ends, blank ones left out.
std::vector<std::string_view> section_lines(TaggedSection const& section);
// The section lines joined with "\n"; empty without section lines.
std::string section_text(TaggedSection const& section);
// The first section line, or nullopt without one.
std::optional<std::string> section_first_line(TaggedSection const& section);

// Trims code points with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

}
