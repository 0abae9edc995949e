#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::db {

struct ParsedChapter {
    std::string title; // empty when its section had no lines
    std::vector<std::string> paragraphs;
};

struct ParsedNovel {
    std::optional<std::string> title; // the last NOVEL section decides
    std::vector<ParsedChapter> chapters;
};

// Parses the tagged novel format (NOVEL, CHAPTER, PARAG). Empty paragraphs and paragraphs
// before the first chapter are dropped.
ParsedNovel parse_tagged_novel(std::string_view text);

struct ParsedKnowledgeEntry {
    std::string section;
    std::string title;
    std::string content;
};

struct ParsedNovelData {
    std::vector<ParsedKnowledgeEntry> entries;
    int64_t skipped = 0; // blocks and tag sections that did not become an entry
};

// Parses the tagged data format (SECTION, TITLE, CONTENT), each block one entry. When no
// entry is complete, `skipped` does not count a block still pending at the end.
ParsedNovelData parse_tagged_novel_data(std::string_view text);

}
