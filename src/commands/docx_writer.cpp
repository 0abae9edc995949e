/*
 * Builds a word-processing document in memory in two stages. First the export blocks become a
 * small model of paragraphs and tables, where the language decides direction, alignment, cell
 * order and added marks. Then that model is written as XML, without knowing the language, and
 * zipped with fixed parts that describe the package and its styles. Style names, part names and
 * page measures are repeated between the stages and the constants, so they have to be changed
 * together.
 */
#include "commands/docx_writer.h"

#include <algorithm>

#include "commands/zip_archive.h"

namespace varno::commands {

namespace {

// An invisible right-to-left character. Placed after closing punctuation, it gives that mark a
// right-to-left neighbour on both sides, so the mark stays at the left end of an Arabic line.
constexpr std::string_view right_to_left_mark = "\u200F";
// The page width less both side margins written by docx_document_xml: 11906 - 1440 - 1440 = 9026.
// A change to the page or its margins there has to be repeated here.
constexpr int text_width = 9026; // twips between the margins of an A4 page

// Compares whole suffixes and not the last byte, because the Arabic marks and the ellipsis take
// several bytes in UTF-8. A line that already ends in a blank does not match, so it gets no second
// one.
bool ends_with_spaced_punctuation(std::string_view line)
{
    for (std::string_view mark : { "!", ",", ".", ":", ";", "?", "\u060C", "\u061B", "\u061F", "\u2026" }) {
        if (line.ends_with(mark))
            return true;
    }
    return false;
}

// In a bidirectional paragraph "start" is the right edge. An alignment set earlier is overwritten,
// which is why the centred H1 does not pass through here; in left-to-right mode the paragraph
// comes back unchanged.
DocxParagraph right_to_left_paragraph(DocxParagraph paragraph, bool right_to_left)
{
    if (right_to_left) {
        paragraph.alignment = "start";
        paragraph.bidirectional = true;
    }
    return paragraph;
}

void append_paragraph(std::string& out, DocxParagraph const& paragraph)
{
    out += "<w:p>";
    if (paragraph.style || paragraph.alignment || paragraph.bidirectional) {
        out += "<w:pPr>";
        // The schema fixes the order of these properties: style, then direction, then alignment.
        // Swapping the blocks would give invalid markup.
        if (paragraph.style) {
            out += "<w:pStyle w:val=\"";
            append_xml_escaped(out, *paragraph.style);
            out += "\"/>";
        }
        if (paragraph.bidirectional)
            out += "<w:bidi/>";
        if (paragraph.alignment) {
            out += "<w:jc w:val=\"";
            append_xml_escaped(out, *paragraph.alignment);
            out += "\"/>";
        }
        out += "</w:pPr>";
    }
    if (paragraph.run) {
        out += "<w:r>";
        // Arabic and other complex scripts take their bold from w:bCs and ignore w:b, so both are
        // written.
        if (paragraph.run->bold)
            out += "<w:rPr><w:b/><w:bCs/></w:rPr>";
        for (auto const& item : paragraph.run->content) {
            if (auto const* text = std::get_if<std::string>(&item)) {
                // Without xml:space a reader may drop blanks at the ends of the text, among them
                // those docx_text_run adds after punctuation.
                out += "<w:t xml:space=\"preserve\">";
                append_xml_escaped(out, *text);
                out += "</w:t>";
            } else {
                out += "<w:br w:type=\"textWrapping\"/>";
            }
        }
        out += "</w:r>";
    }
    out += "</w:p>";
}

void append_table(std::string& out, DocxTable const& table)
{
    // Starts at one so that a table without rows does not divide by zero below. The longest row
    // sets the grid; shorter rows are not padded.
    size_t columns = 1;
    for (auto const& row : table.rows)
        columns = std::max(columns, row.size());
    // Whole twips, the remainder dropped: four columns get 9026 / 4 = 2256 each, leaving 2 twips
    // unused.
    auto const column_width = std::to_string(text_width / static_cast<int>(columns));

    out += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:jc w:val=\"";
    out += table.alignment;
    out += "\"/><w:tblBorders>";
    // Listed in the order the schema requires for table borders.
    for (std::string_view side : { "top", "left", "bottom", "right", "insideH", "insideV" }) {
        out += "<w:";
        out += side;
        out += " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
    }
    out += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (size_t i = 0; i < columns; ++i)
        out += "<w:gridCol w:w=\"" + column_width + "\"/>";
    out += "</w:tblGrid>";
    for (auto const& row : table.rows) {
        out += "<w:tr>";
        for (auto const& cell : row) {
            out += "<w:tc><w:tcPr><w:tcW w:w=\"" + column_width + "\" w:type=\"dxa\"/></w:tcPr>";
            // A table cell has to hold at least one paragraph; this one is written even when its
            // text is empty.
            append_paragraph(out, cell.paragraph);
            out += "</w:tc>";
        }
        out += "</w:tr>";
    }
    out += "</w:tbl>";
}

// The table markup carries no right-to-left flag, so the order of the cells alone puts the first
// column on the right: A, B, C is stored as C, B, A.
std::vector<DocxTableCell> table_row(std::vector<std::string> const& cells, bool bold, bool right_to_left)
{
    std::vector<DocxTableCell> row;
    for (auto const& cell : cells)
        row.push_back(docx_table_cell(cell, bold, right_to_left));
    if (row.empty()) // a row without cells is not valid markup
        row.push_back(docx_table_cell("", bold, right_to_left));
    if (right_to_left)
        std::reverse(row.begin(), row.end());
    return row;
}

// Pieces are joined with nothing between them: "a\nb" becomes "ab". Going byte by byte cannot
// damage UTF-8, since no multi-byte character contains the line feed byte.
std::string without_line_feeds(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != '\n')
            out += c;
    }
    return out;
}

// The Override names are package paths with a leading slash and have to match the entries in
// docx_package. The relationship parts are covered by their "rels" extension.
constexpr std::string_view content_types_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

// The entry point of the package: a reader finds the main document through this relationship. Its
// target is relative to the package root.
constexpr std::string_view package_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

// Targets here are relative to the folder of the document part, so "styles.xml" means
// word/styles.xml.
constexpr std::string_view document_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

// Sizes are in half-points: 24 is 12 pt body text, 32 and 28 are 16 pt and 14 pt headings,
// repeated in w:szCs for complex scripts. The ids "Heading2" and "Heading3" are the strings
// docx_body puts in a paragraph's style. Outline levels count from zero, so heading 2 has level 1.
constexpr std::string_view styles_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault/></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"200\" w:after=\"100\"/><w:outlineLvl w:val=\"2\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/></w:rPr></w:style>"
    "</w:styles>";

}

// Right-to-left lines "one," and "two." at a paragraph end give four items: "one, ", a break,
// "two." and the mark. With ParagraphEnd::No they give three, and the last is "two. " with a
// blank, as no mark follows it.
DocxRun docx_text_run(std::string_view text, bool bold, bool right_to_left, ParagraphEnd paragraph_end)
{
    DocxRun run { .bold = bold, .content = {} };
    auto const lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Breaks go between lines, so neither the first nor the last line has a stray one outside
        // it.
        if (i > 0)
            run.content.emplace_back(DocxBreak {});
        std::string line(lines[i]);
        bool const last = i + 1 == lines.size();
        if (right_to_left && !(last && paragraph_end == ParagraphEnd::Yes) && ends_with_spaced_punctuation(line))
            line += ' ';
        run.content.emplace_back(std::move(line));
    }
    if (right_to_left && paragraph_end == ParagraphEnd::Yes)
        run.content.emplace_back(std::string(right_to_left_mark));
    return run;
}

DocxTableCell docx_table_cell(std::string_view text, bool bold, bool right_to_left)
{
    DocxParagraph paragraph;
    paragraph.run = docx_text_run(text, bold, right_to_left, ParagraphEnd::No);
    return DocxTableCell { right_to_left_paragraph(std::move(paragraph), right_to_left) };
}

std::vector<DocxBodyItem> docx_body(std::vector<ExportBlock> const& blocks, DocumentLanguage language)
{
    bool const rtl = language == DocumentLanguage::Arabic;
    std::vector<DocxBodyItem> body;
    for (auto const& block : blocks) {
        switch (block.type) {
        // The title is built without docx_text_run: it has no heading style, no direction flag and
        // no closing mark in either language. Its line feeds are removed because this path does
        // not turn them into breaks.
        case BlockType::H1: {
            DocxRun run { .bold = true, .content = {} };
            run.content.emplace_back("================= " + without_line_feeds(block.text) + " =================");
            DocxParagraph paragraph;
            paragraph.alignment = "center";
            paragraph.run = std::move(run);
            body.emplace_back(std::move(paragraph));
            break;
        }
        case BlockType::H2:
        case BlockType::H3:
        case BlockType::Paragraph: {
            DocxParagraph paragraph;
            if (block.type == BlockType::H2)
                paragraph.style = "Heading2";
            else if (block.type == BlockType::H3)
                paragraph.style = "Heading3";
            // Headings are bold on the run as well as through their style.
            paragraph.run = docx_text_run(block.text, block.type != BlockType::Paragraph, rtl, ParagraphEnd::Yes);
            body.emplace_back(right_to_left_paragraph(std::move(paragraph), rtl));
            break;
        }
        case BlockType::Blank:
            // No run at all, just an empty paragraph that takes up a line; in Arabic it still
            // carries the direction and alignment.
            body.emplace_back(right_to_left_paragraph(DocxParagraph {}, rtl));
            break;
        case BlockType::Table: {
            DocxTable table;
            // The header row is added even when there are no headers, as one empty cell, so a
            // table from here has at least one row.
            table.rows.push_back(table_row(block.headers, /*bold =*/ true, rtl));
            for (auto const& row : block.rows)
                table.rows.push_back(table_row(row, /*bold =*/ false, rtl));
            table.alignment = rtl ? "right" : "left";
            body.emplace_back(std::move(table));
            break;
        }
        }
    }
    return body;
}

std::string docx_document_xml(std::vector<DocxBodyItem> const& body)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    for (auto const& item : body) {
        if (auto const* paragraph = std::get_if<DocxParagraph>(&item))
            append_paragraph(out, *paragraph);
        else
            append_table(out, std::get<DocxTable>(item));
    }
    // Section properties have to be the last child of the body. The page is A4 in twips with
    // margins of 1440, one inch; text_width depends on these numbers.
    out += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
           "</w:sectPr></w:body></w:document>";
    return out;
}

// Entry names have to agree with the content types and relationship targets above, or a reader
// will not find the parts. A failure of build_zip goes to the caller as it is.
Result<std::string> docx_package(std::vector<DocxBodyItem> const& body)
{
    return build_zip({
        { "[Content_Types].xml", std::string(content_types_xml), ZipCompression::Deflate },
        { "_rels/.rels", std::string(package_rels_xml), ZipCompression::Deflate },
        { "word/document.xml", docx_document_xml(body), ZipCompression::Deflate },
        { "word/_rels/document.xml.rels", std::string(document_rels_xml), ZipCompression::Deflate },
        { "word/styles.xml", std::string(styles_xml), ZipCompression::Deflate },
    });
}

}
