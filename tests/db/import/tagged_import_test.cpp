/*
 * Checks the parsing of tagged text without a database, from single tag lines through sections to
 * whole novels and knowledge blocks. A line that is not a recognised tag is kept as text, so most
 * cases sit on that border. The novel and block tests add the rules for what is dropped, trimmed
 * or counted as skipped.
 */
#include <gtest/gtest.h>

#include "db/import/tagged_novel.h"
#include "db/import/tagged_text.h"

using namespace varno::db;

TEST(TagLine, AcceptsOnlyHashesCapitalsAndTrailingWhiteSpace)
{
    // A null name means the line must not be taken for a tag.
    struct Case { char const* line; char const* name; };
    Case const cases[] = {
        { "###NOVEL", "NOVEL" },
        { "###NOVEL \t", "NOVEL" },
        { "###PARAG\u00A0\u2003", "PARAG" },   // Unicode white space after the name
        { "###X", "X" },
        { "### NOVEL", nullptr },
        { " ###NOVEL", nullptr },
        { "###Novel", nullptr },
        { "###NOVEL2", nullptr },
        { "###NOVEL x", nullptr },
        { "##NOVEL", nullptr },
        { "###", nullptr },
        { "\xEF\xBB\xBF###NOVEL", nullptr },   // a byte-order mark makes it text
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto name = tag_line_name(c.line);
        if (c.name)
            EXPECT_EQ(name, std::optional<std::string_view>(c.name));
        else
            EXPECT_FALSE(name);
    }
}

TEST(TaggedSections, LineEndsUnknownTagsAndLeadingText)
{
    // Text before the first tag is dropped. NOTE has the form of a tag but is not in the list
    // passed in, so it stays as the first line of section B.
    auto sections = split_tagged_sections("lost\r\n###A\r\n  one \r\n\r\n###B\r\n###NOTE\r\ntwo\n\n",
        { "A", "B" });
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].tag, "A");
    EXPECT_EQ(section_text(sections[0]), "one");
    EXPECT_EQ(sections[1].tag, "B");
    EXPECT_EQ(section_text(sections[1]), "###NOTE\ntwo");

    // A carriage return alone does not end a line: the whole text is one text line.
    EXPECT_TRUE(split_tagged_sections("###A\rx\r", { "A" }).empty());
}

TEST(TaggedNovel, ChaptersParagraphsAndTitle)
{
    // The first paragraph comes before any chapter and is dropped. The title is the first
    // non-blank line of its section, trimmed, so "ignored" does not become part of it.
    std::string const text =
        "###PARAG\nbefore any chapter\n"
        "###NOVEL\n\n  The Title  \nignored\n"
        "###CHAPTER\n\tFirst\n"
        "###PARAG\n  line one  \n\n   \n line two\n"
        "###PARAG\n   \n"
        "###PARAG\n###NOTE keep\n"
        "###CHAPTER\n"
        "###PARAG\nالفقرة\n"
        "###CHAPTER\n###NOTE\nrest\n"
        "###PARAGRAPH\n";
    // Runs the same text with both line ends, which must give the same result.
    for (auto const* line_end : { "\n", "\r\n" }) {
        SCOPED_TRACE(line_end);
        std::string input;
        for (char c : text) {
            if (c == '\n')
                input += line_end;
            else
                input += c;
        }
        auto novel = parse_tagged_novel(input);
        EXPECT_EQ(novel.title, std::optional<std::string>("The Title"));
        ASSERT_EQ(novel.chapters.size(), 3u);
        EXPECT_EQ(novel.chapters[0].title, "First");
        // Three PARAG sections give two paragraphs, because the blank one is left out.
        EXPECT_EQ(novel.chapters[0].paragraphs,
            (std::vector<std::string> { "line one\nline two", "###NOTE keep" }));
        EXPECT_EQ(novel.chapters[1].title, "");
        EXPECT_EQ(novel.chapters[1].paragraphs, std::vector<std::string> { "الفقرة" });
        // An unknown tag line is text: here the title; a longer known-looking name too.
        EXPECT_EQ(novel.chapters[2].title, "###NOTE");
        // Nothing after the title line becomes a paragraph: "rest" is dropped, and PARAGRAPH is a
        // different name from PARAG and opens no section.
        EXPECT_TRUE(novel.chapters[2].paragraphs.empty());
    }
}

TEST(TaggedNovel, TheLastNovelSectionDecidesTheTitle)
{
    EXPECT_EQ(parse_tagged_novel("###NOVEL\nA\n###NOVEL\nB\n").title, std::optional<std::string>("B"));
    // A blank last section clears the title; it does not fall back to A.
    EXPECT_FALSE(parse_tagged_novel("###NOVEL\nA\n###NOVEL\n  \n").title);
    EXPECT_FALSE(parse_tagged_novel("###CHAPTER\nc\n###PARAG\np").title);
    auto only_title = parse_tagged_novel("###NOVEL\nT");
    EXPECT_EQ(only_title.title, std::optional<std::string>("T"));
    EXPECT_TRUE(only_title.chapters.empty());
}

TEST(TaggedNovelData, BlocksAndSkipCounts)
{
    struct Case {
        char const* name;
        char const* text;
        size_t entries;
        int64_t skipped;
    };
    // Skips count the pieces that fit no block. In "second pair without section" the first CONTENT
    // closes the block, so T2 and C2 lack a section and count one each, making 2. In "cut off at
    // the end" S2 and T2 are one unfinished block and count 1.
    Case const cases[] = {
        { "two blocks", "###SECTION\nPeople\n###TITLE\nSara\n###CONTENT\n a \n b \n"
                        "###SECTION\nPlaces\n###TITLE\nCity\n###CONTENT\nx\ny\n", 2, 0 },
        { "second pair without section", "###SECTION\nS\n###TITLE\nT1\n###CONTENT\nC1\n###TITLE\nT2\n###CONTENT\nC2\n", 1, 2 },
        { "blank content", "###SECTION\nS\n###TITLE\nT\n###CONTENT\n  \n", 0, 1 },
        { "blank title", "###SECTION\nS\n###TITLE\n\n###CONTENT\nC\n", 0, 1 },
        { "two sections in a row", "###SECTION\nA\n###SECTION\nB\n###TITLE\nT\n###CONTENT\nC\n", 1, 1 },
        { "cut off at the end", "###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n###SECTION\nS2\n###TITLE\nT2\n", 1, 1 },
        { "title before section", "###TITLE\nT\n###CONTENT\nC\n###SECTION\nS\n###TITLE\nT\n###CONTENT\nC\n", 1, 2 },
        { "no tags", "just text", 0, 0 },
        { "only incomplete", "###SECTION\nS\n###TITLE\nT\n", 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = parse_tagged_novel_data(c.text);
        EXPECT_EQ(data.entries.size(), c.entries);
        // Text without a complete block has no count to report: import_novel_data answers it with
        // "no_valid_data".
        if (c.entries > 0) {
            EXPECT_EQ(data.skipped, c.skipped);
        }
    }

    // An empty section name is accepted, while a blank title or content makes the block
    // incomplete.
    auto data = parse_tagged_novel_data("###SECTION\r\n\r\n###TITLE\r\n Sara \r\n###CONTENT\r\n a \r\n b \r\n");
    ASSERT_EQ(data.entries.size(), 1u);
    EXPECT_EQ(data.entries[0].section, "");
    EXPECT_EQ(data.entries[0].title, "Sara");
    EXPECT_EQ(data.entries[0].content, "a\nb");

    auto second = parse_tagged_novel_data("###SECTION\nA\n###SECTION\nB\n###TITLE\nT\n###CONTENT\nC\n");
    ASSERT_EQ(second.entries.size(), 1u);
    // The later SECTION replaces the one still waiting for its title.
    EXPECT_EQ(second.entries[0].section, "B");
}
