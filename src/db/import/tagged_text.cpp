/*
 * Splits text into lines, recognises tag lines and groups the lines between them into sections,
 * without copying the lines. The section helpers then trim and join those raw lines on demand.
 * White space is judged by code point rather than by byte, through the shared UTF-8 decoders,
 * which move the index they are given.
 */
#include "db/import/tagged_text.h"

#include "common/utf8.h"
#include "common/white_space.h"

#include <algorithm>

namespace varno::db {

namespace {

// A code point as next_code_point decodes it: an invalid sequence (negative) is not white space.
bool is_space(std::int32_t c)
{
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

// True when every code point of `text` is white space; invalid UTF-8 is not.
bool all_white_space(std::string_view text)
{
    // Empty text counts as white space, which lets a tag line end right after its name.
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_space(next_code_point(text, i)))
            return false;
    }
    return true;
}

}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // The decoder advances a copy, so that `start` moves only once the code point has proved
        // to be white space.
        auto next = start;
        if (!is_space(next_code_point(text, next)))
            break;
        start = next;
    }
    std::size_t end = text.size();
    // Stops at `start`, which is also the lower bound for decoding backwards, so a wholly blank
    // text yields an empty view.
    while (end > start) {
        auto previous = end;
        if (!is_space(previous_code_point(text, previous, start)))
            break;
        end = previous;
    }
    return text.substr(start, end - start);
}

std::optional<std::string_view> tag_line_name(std::string_view line)
{
    if (!line.starts_with("###"))
        return std::nullopt;
    // For "###NOVEL" followed by blanks, `end` runs from 3 to 8 and the name is the 5 characters
    // from index 3.
    size_t end = 3;
    while (end < line.size() && line[end] >= 'A' && line[end] <= 'Z')
        ++end;
    if (end == 3 || !all_white_space(line.substr(end)))
        return std::nullopt;
    return line.substr(3, end - 3);
}

std::vector<TaggedSection> split_tagged_sections(std::string_view text,
    std::vector<std::string_view> const& known_tags)
{
    std::vector<TaggedSection> sections;
    std::optional<TaggedSection> open;
    size_t position = 0;
    while (position < text.size()) {
        size_t const feed = text.find('\n', position);
        size_t const end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(position, end - position);
        // A "\r" at the end of a last line without "\n" stays in the line; trimming removes it
        // later.
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        // For "a\nb\n" the position goes 0, 2, 4 and the loop ends at the size, so no empty third
        // line appears.
        position = feed == std::string_view::npos ? text.size() : feed + 1;

        auto name = tag_line_name(line);
        if (name && std::find(known_tags.begin(), known_tags.end(), *name) != known_tags.end()) {
            if (open)
                sections.push_back(std::move(*open));
            // The tag is copied into the section, while its lines stay views into the text.
            open = TaggedSection { .tag = std::string(*name), .lines = {} };
        } else if (open) {
            open->lines.push_back(line);
        }
    }
    if (open)
        sections.push_back(std::move(*open));
    return sections;
}

std::vector<std::string_view> section_lines(TaggedSection const& section)
{
    std::vector<std::string_view> lines;
    for (auto line : section.lines) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty())
            lines.push_back(trimmed);
    }
    return lines;
}

std::string section_text(TaggedSection const& section)
{
    std::string text;
    bool first = true;
    // The lines " a ", "" and "b" become "a\nb": a blank line leaves no gap.
    for (auto line : section_lines(section)) {
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    return text;
}

std::optional<std::string> section_first_line(TaggedSection const& section)
{
    // Trims line by line and stops at the first hit instead of building the whole list.
    for (auto line : section.lines) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::nullopt;
}

}
