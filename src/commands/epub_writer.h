#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/export_blocks.h"
#include "common/result.h"

namespace varno::commands {

// The XHTML 1.1 content document of the blocks.
std::string epub_content_document(std::vector<ExportBlock> const& blocks, DocumentLanguage language);

// The whole book (EPUB 2.0.1: container, package, NCX and "content.xhtml") in memory.
// `identifier` is the book's unique identifier, a "urn:uuid:" text.
Result<std::string> epub_book(std::vector<ExportBlock> const& blocks, DocumentLanguage language,
    std::string_view identifier);

// A fresh random "urn:uuid:" identifier.
std::string new_book_identifier();

}
