/*
 * Builds novels and knowledge entries from the flat list of tagged sections that the splitter
 * returns. Both parsers walk that list once and keep the unfinished chapter or block in optionals
 * until a later tag or the end completes it.
 */
#include "db/import/tagged_novel.h"

#include "db/import/tagged_text.h"

namespace varno::db {

ParsedNovel parse_tagged_novel(std::string_view text)
{
    ParsedNovel novel;
    std::optional<ParsedChapter> open;
    for (auto const& section : split_tagged_sections(text, { "NOVEL", "CHAPTER", "PARAG" })) {
        if (section.tag == "NOVEL") {
            novel.title = section_first_line(section);
        } else if (section.tag == "CHAPTER") {
            // A chapter is complete only when the next one starts; the last one is added after the
            // loop.
            if (open)
                novel.chapters.push_back(std::move(*open));
            open = ParsedChapter { .title = section_first_line(section).value_or(""), .paragraphs = {} };
        } else {
            auto paragraph = section_text(section);
            if (!paragraph.empty() && open)
                open->paragraphs.push_back(std::move(paragraph));
        }
    }
    if (open)
        novel.chapters.push_back(std::move(*open));
    return novel;
}

ParsedNovelData parse_tagged_novel_data(std::string_view text)
{
    ParsedNovelData data;
    std::optional<std::string> pending_section;
    std::optional<std::string> pending_title;
    for (auto const& section : split_tagged_sections(text, { "SECTION", "TITLE", "CONTENT" })) {
        auto value = section_text(section);
        if (section.tag == "SECTION") {
            // A new SECTION before any CONTENT gives up the pending block, title included, as one
            // skip.
            if (pending_section)
                ++data.skipped;
            pending_section = std::move(value);
            pending_title.reset();
        } else if (section.tag == "TITLE") {
            // The first title wins: SECTION, TITLE, TITLE, CONTENT gives one entry with the first
            // title and one skip.
            if (pending_section && !pending_title)
                pending_title = std::move(value);
            else
                ++data.skipped;
        } else {
            // An empty section name is accepted here, an empty title or content is not.
            if (!pending_section || !pending_title || pending_title->empty() || value.empty())
                ++data.skipped;
            else
                data.entries.push_back({ .section = std::move(*pending_section),
                    .title = std::move(*pending_title), .content = std::move(value) });
            pending_section.reset();
            pending_title.reset();
        }
    }
    if (pending_section && !data.entries.empty())
        ++data.skipped;
    return data;
}

}
