/*
 * Carries out the save commands: each prepares the bytes of its format and passes them to
 * save_and_answer, which runs the dialog and turns its outcome into the call's answer. Since
 * building comes first, a book that cannot be built returns its error before any dialog opens.
 */
#include "commands/export_commands.h"

#include "commands/docx_writer.h"
#include "commands/epub_writer.h"
#include "commands/export_blocks.h"
#include "commands/fb2_writer.h"
#include "commands/save_file.h"

namespace varno::commands {

namespace {

Result<CommandResponse> save_and_answer(std::string const& filename, SaveFilter const& filter, std::string_view bytes)
{
    // The result has two layers: an error, or a success whose optional path is empty when nothing
    // was chosen. They must be tested in this order.
    auto saved = save_with_dialog(filename, filter, bytes);
    if (!saved)
        return saved.error();
    if (!*saved)
        return CommandResponse { .success = false, .data = "cancelled", .error = std::nullopt };
    return CommandResponse::ok(std::move(**saved));
}

}

Result<CommandResponse> save_txt_file(std::string const& content, std::string const& filename)
{
    // The content is written as received, without being parsed as blocks.
    return save_and_answer(filename, { "Text", "txt" }, content);
}

Result<CommandResponse> save_docx_file(std::string const& content, std::string const& filename,
    std::string const& lang)
{
    auto package = docx_package(docx_body(parse_export_blocks(content), document_language(lang)));
    if (!package)
        return package.error();
    return save_and_answer(filename, { "Word Document", "docx" }, *package);
}

Result<CommandResponse> save_epub_file(std::string const& content, std::string const& filename,
    std::string const& lang)
{
    // Every save gets a new identifier, so two exports of the same text count as different books.
    auto book = epub_book(parse_export_blocks(content), document_language(lang), new_book_identifier());
    if (!book)
        return book.error();
    return save_and_answer(filename, { "EPUB", "epub" }, *book);
}

Result<CommandResponse> save_fb2_file(std::string const& content, std::string const& filename,
    std::string const& lang, Clock const& now)
{
    // `now` must hold a callable, since calling an empty std::function throws.
    auto text = fb2_document(parse_export_blocks(content), document_language(lang), local_date(now()));
    return save_and_answer(filename, { "FictionBook", "fb2" }, text);
}

}
