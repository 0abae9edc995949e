#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno::commands {

enum class BlockType { H1, H2, H3, Paragraph, Blank, Table };

// One block of the export document the page composes. Texts have the characters XML
// forbids removed, so every writer can put them into markup as they are.
struct ExportBlock {
    BlockType type = BlockType::Paragraph;
    std::string text;      // "v"; empty when absent or not a text
    bool text_given = false; // "v" was a text
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};

// Reads the JSON text of the block array. Anything that is not a JSON array gives no blocks;
// elements that are not objects, lack a text "t", or name an unknown type are left out, and
// so are tables without header cells.
std::vector<ExportBlock> parse_export_blocks(std::string_view content);

enum class DocumentLanguage { Arabic, English };
// Exactly "ar" is Arabic; every other value, "AR" included, is English.
DocumentLanguage document_language(std::string_view lang);

// The text of the first "h1" block, or "Novel" when there is none or its "v" was not a text.
std::string document_title(std::vector<ExportBlock> const& blocks);

// Replaces &, <, >, " and ' by their entities, the ampersand first. Nothing else changes.
std::string xml_escape(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);

// Removes the code points XML 1.0 cannot carry (U+0000-U+0008, U+000B, U+000C,
// U+000E-U+001F, U+FFFE, U+FFFF); invalid UTF-8 bytes become U+FFFD.
std::string drop_xml_forbidden(std::string_view text);

// Splits at every "\n"; every piece counts, so n line feeds give n + 1 lines.
std::vector<std::string_view> split_lines(std::string_view text);

}
