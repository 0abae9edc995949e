/*
 * Writes the blocks as one FictionBook text in memory. fb2_document lays down the description with
 * title, language and date, then appends what fb2_body makes of the blocks. Headings of the first
 * two levels divide the body into sections, and the other blocks are written in order between
 * them.
 */
#include "commands/fb2_writer.h"

namespace varno::commands {

namespace {

// Tables are flattened to one paragraph per row, so the cells "a" and "b" give "a | b". A row
// without cells gives an empty paragraph.
void append_cells_line(std::string& out, std::vector<std::string> const& cells)
{
    out += "<p>";
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += " | ";
        append_xml_escaped(out, cells[i]);
    }
    out += "</p>\n";
}

std::string fb2_body(std::vector<ExportBlock> const& blocks)
{
    std::string out;
    // True while a section awaits its closing tag. Sections never nest: an H2 after an H1 closes
    // the H1's section and starts a sibling.
    bool section_open = false;
    for (auto const& block : blocks) {
        switch (block.type) {
        case BlockType::H1:
        case BlockType::H2:
            if (section_open)
                out += "</section>\n";
            out += "<section>\n<title><p>";
            append_xml_escaped(out, block.text);
            out += "</p></title>\n";
            section_open = true;
            break;
        case BlockType::H3:
            out += "<subtitle>";
            append_xml_escaped(out, block.text);
            out += "</subtitle>\n";
            break;
        case BlockType::Paragraph:
            // Each line becomes a paragraph of its own, so "a\n\nb" gives a paragraph, an empty
            // line and a paragraph. An empty text gives one empty line.
            for (auto line : split_lines(block.text)) {
                if (line.empty()) {
                    out += "<empty-line/>\n";
                } else {
                    out += "<p>";
                    append_xml_escaped(out, line);
                    out += "</p>\n";
                }
            }
            break;
        case BlockType::Blank:
            out += "<empty-line/>\n";
            break;
        case BlockType::Table:
            append_cells_line(out, block.headers);
            for (auto const& row : block.rows)
                append_cells_line(out, row);
            // Sets the last row apart from the text that follows.
            out += "<empty-line/>\n";
            break;
        }
    }
    // No heading follows the last section, so it is closed here.
    if (section_open)
        out += "</section>\n";
    return out;
}

}

std::string local_date(std::time_t when)
{
    std::tm local {};
    // Fills the caller's own struct, where localtime would use one shared by the whole process;
    // exports may run on several threads.
    localtime_r(&when, &local);
    // A date with a four-digit year takes 11 bytes with its terminator.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string fb2_document(std::vector<ExportBlock> const& blocks, DocumentLanguage language,
    std::string_view date)
{
    std::string_view const lang = language == DocumentLanguage::Arabic ? "ar" : "en";
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\""
           " xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
           "  <description>\n"
           "    <title-info>\n"
           "      <genre>prose_contemporary</genre>\n"
           "      <book-title>";
    append_xml_escaped(out, document_title(blocks));
    out += "</book-title>\n      <lang>";
    out += lang;
    out += "</lang>\n"
           "    </title-info>\n"
           "    <document-info>\n"
           "      <program-used>Varno Novels</program-used>\n"
           "      <date value=\"";
    // The date goes in unescaped, both as the attribute and as the text, so it must hold no markup
    // characters.
    out += date;
    out += "\">";
    out += date;
    out += "</date>\n"
           "    </document-info>\n"
           "  </description>\n"
           "  <body>\n";
    out += fb2_body(blocks);
    out += "  </body>\n</FictionBook>";
    return out;
}

}
