/*
 * Builds an EPUB book in memory from parsed export blocks. epub_book renders the package,
 * navigation and content documents as strings, lists them with their archive names and hands the
 * list to build_zip, whose result it returns. The content document walks the blocks in order and
 * appends their markup to one growing string. The parts refer to each other by fixed names and
 * ids, and the package and the navigation must carry the same identifier, so a change to one of
 * these has to be made in its counterpart too. Titles and block texts are escaped as they are
 * written.
 */
#include "commands/epub_writer.h"

#include <cstdio>
#include <random>

#include "commands/zip_archive.h"

namespace varno::commands {

namespace {

// `cell_tag` goes in unescaped and must be a bare element name, here "th" or "td". The row gets
// just the cells it was given: one shorter than the header row is not padded.
void append_table_row(std::string& out, std::vector<std::string> const& cells, std::string_view cell_tag)
{
    out += "<tr>";
    if (cells.empty()) {
        out += "<td></td>"; // a row needs at least one cell to be valid XHTML
    }
    for (auto const& cell : cells) {
        out += '<';
        out += cell_tag;
        out += '>';
        append_xml_escaped(out, cell);
        out += "</";
        out += cell_tag;
        out += '>';
    }
    out += "</tr>";
}

void append_table(std::string& out, ExportBlock const& block)
{
    out += "<table>\n";
    if (block.rows.empty()) {
        // A table body needs a row: with no body rows the header row stands there alone.
        out += "<tbody>";
        append_table_row(out, block.headers, "th");
        out += "</tbody></table>\n";
        return;
    }
    out += "<thead>";
    append_table_row(out, block.headers, "th");
    out += "</thead>\n<tbody>\n";
    for (auto const& row : block.rows) {
        append_table_row(out, row, "td");
        out += '\n';
    }
    out += "</tbody></table>\n";
}

// `level` is the digit as a character, so '2' gives an h2 element; it is used for both the opening
// and the closing tag.
void append_heading(std::string& out, char level, std::string_view text)
{
    out += "<h";
    out += level;
    out += '>';
    append_xml_escaped(out, text);
    out += "</h";
    out += level;
    out += ">\n";
}

// The switch has no default: a new BlockType would leave no trace in the book until it gets a case
// here.
std::string epub_body(std::vector<ExportBlock> const& blocks)
{
    std::string out;
    for (auto const& block : blocks) {
        switch (block.type) {
        case BlockType::H1: append_heading(out, '1', block.text); break;
        case BlockType::H2: append_heading(out, '2', block.text); break;
        case BlockType::H3: append_heading(out, '3', block.text); break;
        case BlockType::Paragraph: {
            out += "<p>";
            bool first = true;
            // A line feed inside a paragraph becomes a break, so "a\nb" gives <p>a<br/>b</p>. An
            // empty text still splits into one empty line and gives <p></p>.
            for (auto line : split_lines(block.text)) {
                if (!first)
                    out += "<br/>";
                append_xml_escaped(out, line);
                first = false;
            }
            out += "</p>\n";
            break;
        }
        // The no-break space keeps the paragraph from being empty, so it takes up a line. It is a
        // numeric reference because XML itself does not predefine the name nbsp.
        case BlockType::Blank: out += "<p>&#160;</p>\n"; break;
        case BlockType::Table: append_table(out, block); break;
        }
    }
    return out;
}

// `full-path` counts from the root of the archive and must equal the name epub_book gives the
// package entry.
constexpr std::string_view container_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

// The hrefs are relative to the package's own folder, so "content.xhtml" means
// OEBPS/content.xhtml. Three ids tie the document together: "BookId" marks the unique identifier,
// "ncx" is what the spine's `toc` names, and "content" is the one item in reading order. `lang` is
// written unescaped and has to be a plain language code.
std::string package_document(std::string_view title, std::string_view lang, std::string_view identifier)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"BookId\">\n"
        "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
        "    <dc:title>";
    append_xml_escaped(out, title);
    out += "</dc:title>\n    <dc:language>";
    out += lang;
    out += "</dc:language>\n    <dc:identifier id=\"BookId\">";
    append_xml_escaped(out, identifier);
    out += "</dc:identifier>\n"
           "  </metadata>\n"
           "  <manifest>\n"
           "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
           "    <item id=\"content\" href=\"content.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
           "  </manifest>\n"
           "  <spine toc=\"ncx\">\n"
           "    <itemref idref=\"content\"/>\n"
           "  </spine>\n"
           "</package>\n";
    return out;
}

// The "dtb:uid" value has to match the package's identifier, which is why both functions are given
// the same one. The table of contents has a single entry, labelled with the title and pointing at
// the start of the content; headings get no entries of their own.
std::string navigation_document(std::string_view title, std::string_view identifier)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
        "  <head>\n"
        "    <meta name=\"dtb:uid\" content=\"";
    append_xml_escaped(out, identifier);
    out += "\"/>\n"
           "    <meta name=\"dtb:depth\" content=\"1\"/>\n"
           "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
           "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
           "  </head>\n"
           "  <docTitle><text>";
    append_xml_escaped(out, title);
    out += "</text></docTitle>\n"
           "  <navMap>\n"
           "    <navPoint id=\"navpoint-1\" playOrder=\"1\">\n"
           "      <navLabel><text>";
    append_xml_escaped(out, title);
    out += "</text></navLabel>\n"
           "      <content src=\"content.xhtml\"/>\n"
           "    </navPoint>\n"
           "  </navMap>\n"
           "</ncx>\n";
    return out;
}

}

std::string epub_content_document(std::vector<ExportBlock> const& blocks, DocumentLanguage language)
{
    bool const arabic = language == DocumentLanguage::Arabic;
    std::string_view const lang = arabic ? "ar" : "en";
    // The XML declaration must be the very first characters of the document, so nothing may be put
    // in front of it.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"";
    out += lang;
    out += "\" lang=\"";
    out += lang;
    out += "\">\n"
           "<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; charset=UTF-8\"/>\n"
           "<title>";
    append_xml_escaped(out, document_title(blocks));
    out += "</title>\n"
           "<style type=\"text/css\">\n"
           "body { direction: ";
    // Direction is set once for the whole body; single blocks carry no direction of their own.
    out += arabic ? "rtl" : "ltr";
    out += "; font-family: serif; }\n"
           "h1, h2, h3 { font-weight: bold; }\n"
           "p { margin: 0.4em 0; }\n"
           "table { border-collapse: collapse; width: 100%; }\n"
           "td, th { padding: 4px 8px; border: 1px solid #999; }\n"
           "</style>\n"
           "</head>\n"
           "<body>\n";
    out += epub_body(blocks);
    out += "</body>\n</html>";
    return out;
}

Result<std::string> epub_book(std::vector<ExportBlock> const& blocks, DocumentLanguage language,
    std::string_view identifier)
{
    auto const title = document_title(blocks);
    std::string_view const lang = language == DocumentLanguage::Arabic ? "ar" : "en";
    std::vector<ZipEntry> entries;
    // The EPUB container format wants this entry first and uncompressed, so that a reader can
    // recognise the book from the opening bytes of the file. Keep it ahead of the other entries
    // and on Store.
    entries.push_back({ "mimetype", "application/epub+zip", ZipCompression::Store });
    entries.push_back({ "META-INF/container.xml", std::string(container_xml), ZipCompression::Deflate });
    entries.push_back({ "OEBPS/content.opf", package_document(title, lang, identifier), ZipCompression::Deflate });
    entries.push_back({ "OEBPS/toc.ncx", navigation_document(title, identifier), ZipCompression::Deflate });
    entries.push_back({ "OEBPS/content.xhtml", epub_content_document(blocks, language), ZipCompression::Deflate });
    return build_zip(entries);
}

std::string new_book_identifier()
{
    std::random_device device;
    unsigned char bytes[16];
    // Each call of the device yields an unsigned int, of which only the low eight bits are kept.
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    // Only the fixed bits are overwritten and the other 122 stay random: 0xA7 in byte 6 becomes
    // 0x47, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    // The text takes 46 bytes: 9 for the prefix, 36 for the UUID with its hyphens and 1 for the
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text,
        "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
        bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
        bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}
