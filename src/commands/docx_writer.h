#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/export_blocks.h"
#include "common/result.h"

namespace varno::commands {

// The small part of the word-processing model the export uses.
struct DocxBreak { };
struct DocxRun {
    bool bold = false;
    std::vector<std::variant<std::string, DocxBreak>> content; // text elements and breaks
};
struct DocxParagraph {
    std::optional<std::string> style;     // "Heading2", "Heading3"
    std::optional<std::string> alignment; // "center", "start"
    bool bidirectional = false;
    std::optional<DocxRun> run;
};
struct DocxTableCell {
    DocxParagraph paragraph;
};
struct DocxTable {
    std::vector<std::vector<DocxTableCell>> rows;
    std::string alignment = "left";
};
using DocxBodyItem = std::variant<DocxParagraph, DocxTable>;

enum class ParagraphEnd { No, Yes };

// The run of one paragraph or table cell: lines joined by breaks; in right-to-left mode a line
// ending in punctuation gets a trailing blank (not the paragraph's last line) and a paragraph
// ends with U+200F.
DocxRun docx_text_run(std::string_view text, bool bold, bool right_to_left, ParagraphEnd paragraph_end);
DocxTableCell docx_table_cell(std::string_view text, bool bold, bool right_to_left);

std::vector<DocxBodyItem> docx_body(std::vector<ExportBlock> const& blocks, DocumentLanguage language);

// word/document.xml of the body.
std::string docx_document_xml(std::vector<DocxBodyItem> const& body);

// The whole package (content types, relationships, document, styles) in memory.
Result<std::string> docx_package(std::vector<DocxBodyItem> const& body);

}
