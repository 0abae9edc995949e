/*
 * Tests how export text becomes a Word document, from a single run up to a finished package. The
 * first test feeds strings straight to docx_text_run; the second builds bodies from blocks and
 * looks at the paragraph and the XML. The last one sends JSON through parsing, body and package,
 * writes the bytes to a temporary folder and hands both files to a Python script.
 */
#include <gtest/gtest.h>

#include "commands/docx_writer.h"
#include "common/files.h"

using namespace varno::commands;
using namespace varno::testing;

namespace {

// Flattens a run so that a case can compare it with a plain list. Text that is literally "<br>"
// would look the same as a break; no case uses it.
std::vector<std::string> run_texts(DocxRun const& run)
{
    std::vector<std::string> items;
    for (auto const& item : run.content)
        items.push_back(std::holds_alternative<DocxBreak>(item) ? "<br>" : std::get<std::string>(item));
    return items;
}

}

TEST(DocxTextRun, LinesBreaksAndRightToLeftSpacing)
{
    struct Case {
        char const* text;
        bool right_to_left;
        ParagraphEnd end;
        std::vector<std::string> items;
    };
    // Right-to-left text gets a space after a line's closing punctuation, but the last line of a
    // paragraph is followed by the mark U+200F instead. So "one:\ntwo." gives "one: ", a break,
    // "two." and the mark, while "1." with ParagraphEnd::No gives "1. ".
    Case const cases[] = {
        { "a\nb", false, ParagraphEnd::Yes, { "a", "<br>", "b" } },
        { "a\nb", true, ParagraphEnd::Yes, { "a", "<br>", "b", "\u200F" } },
        { "one:\ntwo.", true, ParagraphEnd::Yes, { "one: ", "<br>", "two.", "\u200F" } },
        { "x\n", true, ParagraphEnd::Yes, { "x", "<br>", "", "\u200F" } },
        { "", false, ParagraphEnd::Yes, { "" } },
        { "1.", true, ParagraphEnd::No, { "1. " } },
        { "\u0642\u061F\n\u0642\u2026\n\u060C", true, ParagraphEnd::No,
            { "\u0642\u061F ", "<br>", "\u0642\u2026 ", "<br>", "\u060C " } },
        { "end!", false, ParagraphEnd::No, { "end!" } },
        { "a\r\nb", false, ParagraphEnd::Yes, { "a\r", "<br>", "b" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run_texts(docx_text_run(c.text, false, c.right_to_left, c.end)), c.items);
    }
}

TEST(DocxWriter, EmptyH1AndEmptyDocument)
{
    auto body = docx_body(parse_export_blocks(R"([{"t":"h1","v":""}])"), DocumentLanguage::Arabic);
    ASSERT_EQ(body.size(), 1u);
    auto const& h1 = std::get<DocxParagraph>(body[0]);
    EXPECT_EQ(h1.alignment, std::optional<std::string>("center"));
    // The heading's bars are laid out left to right even though the document is Arabic.
    EXPECT_FALSE(h1.bidirectional);
    EXPECT_EQ(run_texts(*h1.run), std::vector<std::string> { "=================  =================" });

    // With no blocks, the section properties must follow the opening body tag directly.
    auto xml = docx_document_xml(docx_body({}, DocumentLanguage::English));
    EXPECT_NE(xml.find("<w:body><w:sectPr>"), std::string::npos);
}

// Real readers: python-docx opens the files, lxml checks the markup, pandoc reads them back.
TEST(DocxWriter, ReadersAcceptEnglishAndArabicDocuments)
{
    TempFolder folder;
    struct Case { char const* lang; char const* content; };
    Case const cases[] = {
        { "en", R"([{"t":"h1","v":"Title\nTwo"},{"t":"h2","v":"Head\nLine"},{"t":"h3","v":"Sub"},
                   {"t":"p","v":"a\nb"},{"t":"blank"},{"t":"table","headers":["A","B"],"rows":[["1","2"],[]]},
                   {"t":"p","v":"bad\u0002char & <x>"}])" },
        { "ar", R"([{"t":"p","v":"أول:\nثانٍ."},{"t":"p","v":"x\n"},{"t":"h2","v":"عنوان"},{"t":"blank"},
                   {"t":"table","headers":["A","B"],"rows":[["1.","2"]]}])" },
    };
    std::string paths;
    for (auto const& c : cases) {
        auto package = docx_package(docx_body(parse_export_blocks(c.content), document_language(c.lang)));
        ASSERT_TRUE(package) << package.error().what;
        auto path = folder.path() / (std::string(c.lang) + ".docx");
        write_bytes(path, *package);
        paths += " '" + path.string() + "'";
    }
    // One process checks both files. The single quotes keep a path with spaces in one piece.
    auto check = run_command("/usr/bin/python3 '" + source_path("tests/commands/check_docx.py") + "'" + paths);
    EXPECT_EQ(check.status, 0) << check.output;
}
