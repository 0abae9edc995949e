/*
 * Turns the page's JSON into export blocks and holds the text helpers that the book writers share.
 * parse_export_blocks passes each array element to read_block, which gives a block or nothing, so
 * one bad element does not spoil the others. Texts and cells go through drop_xml_forbidden as they
 * are read, which leaves only the markup characters for append_xml_escaped to handle at writing
 * time.
 */
#include "commands/export_blocks.h"

#include "common/utf8.h"

#include <optional>

#include <nlohmann/json.hpp>

namespace varno::commands {

namespace {

bool is_xml_forbidden(UChar32 c)
{
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

// A cell that is not a text, such as 5 or null, becomes an empty cell instead of being left out,
// so the cells after it keep their columns.
std::string cell_text(nlohmann::json const& value)
{
    return value.is_string() ? drop_xml_forbidden(value.get_ref<std::string const&>()) : std::string();
}

// A value that is not an array gives no cells. For a body row that means an empty row which still
// counts; for the headers it makes read_block drop the table.
std::vector<std::string> read_cells(nlohmann::json const& value)
{
    std::vector<std::string> cells;
    if (!value.is_array())
        return cells;
    cells.reserve(value.size());
    for (auto const& cell : value)
        cells.push_back(cell_text(cell));
    return cells;
}

std::optional<BlockType> block_type(std::string const& t)
{
    if (t == "h1")
        return BlockType::H1;
    if (t == "h2")
        return BlockType::H2;
    if (t == "h3")
        return BlockType::H3;
    if (t == "p")
        return BlockType::Paragraph;
    if (t == "blank")
        return BlockType::Blank;
    if (t == "table")
        return BlockType::Table;
    return std::nullopt;
}

std::optional<ExportBlock> read_block(nlohmann::json const& element)
{
    if (!element.is_object())
        return std::nullopt;
    auto t = element.find("t");
    if (t == element.end() || !t->is_string())
        return std::nullopt;
    auto type = block_type(t->get_ref<std::string const&>());
    if (!type)
        return std::nullopt;
    ExportBlock block;
    block.type = *type;
    if (*type == BlockType::Table) {
        if (auto headers = element.find("headers"); headers != element.end())
            block.headers = read_cells(*headers);
        if (block.headers.empty())
            return std::nullopt;
        if (auto rows = element.find("rows"); rows != element.end() && rows->is_array()) {
            block.rows.reserve(rows->size());
            for (auto const& row : *rows)
                block.rows.push_back(read_cells(row));
        }
        // Tables return before "v" is looked at, so their `text` stays empty and `text_given`
        // false.
        return block;
    }
    if (auto v = element.find("v"); v != element.end() && v->is_string()) {
        block.text = drop_xml_forbidden(v->get_ref<std::string const&>());
        // Tells an empty "v" from a missing one; document_title treats the two differently.
        block.text_given = true;
    }
    return block;
}

}

std::vector<ExportBlock> parse_export_blocks(std::string_view content)
{
    // With exceptions off, broken JSON gives a discarded value, which is not an array and so ends
    // in the check below.
    auto document = nlohmann::json::parse(content, /*callback =*/ nullptr, /*allow_exceptions =*/ false);
    std::vector<ExportBlock> blocks;
    if (!document.is_array())
        return blocks;
    blocks.reserve(document.size());
    for (auto const& element : document) {
        if (auto block = read_block(element))
            blocks.push_back(std::move(*block));
    }
    return blocks;
}

DocumentLanguage document_language(std::string_view lang)
{
    return lang == "ar" ? DocumentLanguage::Arabic : DocumentLanguage::English;
}

std::string document_title(std::vector<ExportBlock> const& blocks)
{
    // The first H1 decides, even when it has no text of its own; later ones are not consulted.
    for (auto const& block : blocks) {
        if (block.type == BlockType::H1)
            return block.text_given ? block.text : std::string("Novel");
    }
    return "Novel";
}

void append_xml_escaped(std::string& out, std::string_view text)
{
    // Going through the input once keeps inserted entities from being escaped again: "<" gives
    // "&lt;", while an input of "&lt;" gives "&amp;lt;". Working by bytes is fine for UTF-8, whose
    // multi-byte sequences contain no ASCII bytes.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

std::string drop_xml_forbidden(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto const start = i;
        auto c = next_code_point(text, i);
        // This test has to come first: a negative value is also below 0x20, so is_xml_forbidden
        // would drop the bad bytes without leaving a replacement character.
        if (c < 0)
            out += replacement_character;
        else if (!is_xml_forbidden(c))
            out.append(text.substr(start, i - start));
    }
    return out;
}

// The pieces are views into `text`, which must outlive them. "a\n" gives "a" and an empty piece,
// and an empty text gives one empty piece. A "\r" before the line feed stays in its piece.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        size_t const feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
}

}
