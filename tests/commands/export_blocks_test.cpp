/*
 * Tests how JSON export content is read into blocks, along with the helpers that pick title and
 * language, prepare text for XML and split lines. Reading is strict about the whole, which must be
 * a single array, but lenient inside it, where unusable elements are skipped and unusable values
 * emptied.
 */
#include <gtest/gtest.h>

#include "commands/export_blocks.h"

using namespace varno::commands;

TEST(ExportBlocks, ContentThatIsNotAnArrayGivesNoBlocks)
{
    // The last two inputs begin with a valid array, yet the text after it discards everything,
    // including blocks already read. Only whitespace may surround the array.
    for (auto const* content : { "", "not json", "{}", "\"p\"", "[] x", "[{\"t\":\"p\",\"v\":\"a\"}] []" }) {
        SCOPED_TRACE(content);
        EXPECT_TRUE(parse_export_blocks(content).empty());
    }
    EXPECT_EQ(parse_export_blocks(" \n[{\"t\":\"p\",\"v\":\"a\"}]\r\n\t").size(), 1u);
}

TEST(ExportBlocks, ReadingRules)
{
    // The first eight elements give no block: they lack a known type in lower case or, for the two
    // tables, a header list with entries.
    auto blocks = parse_export_blocks(R"([
        1, "p", {"v":"no type"}, {"t":5}, {"t":"H1","v":"upper"}, {"t":"quote","v":"x"},
        {"t":"table","headers":[],"rows":[["lost"]]},
        {"t":"table","rows":[["lost"]]},
        {"t":"h1","v":7},
        {"t":"p","v":"a\u0001b\u000bc\ufffed\u0009e","extra":true},
        {"t":"table","headers":[5,"B"],"rows":[["1"],"not a row",[null,"2","3"]]},
        {"t":"blank"}
    ])");
    ASSERT_EQ(blocks.size(), 4u);

    EXPECT_EQ(blocks[0].type, BlockType::H1);
    EXPECT_FALSE(blocks[0].text_given);
    EXPECT_EQ(blocks[0].text, "");

    EXPECT_EQ(blocks[1].type, BlockType::Paragraph);
    EXPECT_EQ(blocks[1].text, "abcd\te"); // characters XML forbids are dropped, a tab stays

    EXPECT_EQ(blocks[2].type, BlockType::Table);
    // A cell of the wrong type becomes an empty string instead of vanishing, which keeps later
    // cells in their columns. Likewise, a row that is no array stays as an empty row.
    EXPECT_EQ(blocks[2].headers, (std::vector<std::string> { "", "B" }));
    ASSERT_EQ(blocks[2].rows.size(), 3u);
    EXPECT_EQ(blocks[2].rows[0], std::vector<std::string> { "1" });
    EXPECT_TRUE(blocks[2].rows[1].empty());
    EXPECT_EQ(blocks[2].rows[2], (std::vector<std::string> { "", "2", "3" }));

    EXPECT_EQ(blocks[3].type, BlockType::Blank);
}

TEST(ExportBlocks, TitleIsTheFirstH1)
{
    // The first h1 decides even when its value is unusable: 3 gives the fallback although "later"
    // follows. An empty string counts as given and stays.
    struct Case { char const* content; char const* title; };
    Case const cases[] = {
        { "[]", "Novel" },
        { R"([{"t":"p","v":"x"},{"t":"h2","v":"y"},{"t":"h1","v":"Third"},{"t":"h1","v":"Fourth"}])", "Third" },
        { R"([{"t":"h1","v":3},{"t":"h1","v":"later"}])", "Novel" },
        { R"([{"t":"h1","v":""}])", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(document_title(parse_export_blocks(c.content)), c.title);
    }
}

TEST(ExportBlocks, LanguageIsExactlyAr)
{
    EXPECT_EQ(document_language("ar"), DocumentLanguage::Arabic);
    for (auto const* lang : { "AR", "", "en", "ar-SA", "fr" })
        EXPECT_EQ(document_language(lang), DocumentLanguage::English) << lang;
}

TEST(XmlEscape, EscapesFiveCharactersAmpersandFirst)
{
    // If the ampersand came last, "<" would turn into "&lt;" and then into "&amp;lt;".
    EXPECT_EQ(xml_escape("a<b & c"), "a&lt;b &amp; c");
    EXPECT_EQ(xml_escape("&amp; \"q\" 'a' >"), "&amp;amp; &quot;q&quot; &apos;a&apos; &gt;");
    EXPECT_EQ(xml_escape("\x01\n\r"), "\x01\n\r");
}

TEST(XmlForbidden, DropsWhatXmlCannotCarry)
{
    // The length of 7 is needed because a plain literal would end at the NUL after "a".
    EXPECT_EQ(drop_xml_forbidden(std::string("a\0b\x08\x0c\x0e\x1f", 7) + "\t\n\r\uFFFF\uFFFE\uFFFD"),
        "ab\t\n\r\uFFFD");
    EXPECT_EQ(drop_xml_forbidden("x\xC3y"), "x\uFFFDy");
}

TEST(SplitLines, EveryPieceCounts)
{
    // The number of pieces is one more than the number of newlines, so a trailing newline adds an
    // empty piece.
    EXPECT_EQ(split_lines(""), std::vector<std::string_view> { "" });
    EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string_view> { "a", "", "b", "" }));
    EXPECT_EQ(split_lines("a\r\nb"), (std::vector<std::string_view> { "a\r", "b" }));
}
