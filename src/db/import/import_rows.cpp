/*
 * Writes parsed imports to the database, each inside one transaction held under the connection's
 * lock. A novel first has its paragraphs enciphered and counted in memory, then its novel row,
 * chapters and paragraphs are inserted through two reused statements; knowledge entries go through
 * one. A stop flag shared by both writers is polled between steps, and an early return leaves the
 * transaction uncommitted so that its rows are dropped. Failed single rows are logged and passed
 * over as long as the transaction is still active.
 */
#include "db/import/import_rows.h"

#include "common/utf8.h"
#include "db/cipher.h"
#include "db/log.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "db/word_counts.h"

#include <atomic>
#include <optional>

namespace varno::db {

namespace {

// Set by one thread and polled by another, hence atomic. Relaxed order is enough because the flag
// publishes no other data.
std::atomic<bool> imports_stopped { false };

Error stopped_import(char const* name)
{
    return Error { std::string(name) + ": stopped: the application is ending" };
}

// A paragraph without stored bytes keeps its place in the list and a word count of 0.
struct StoredParagraph {
    std::optional<db::Bytes> stored; // none: the text could not be enciphered
    std::int64_t words { 0 };
};

// The paragraphs of each chapter as they are stored, and what each adds to its chapter's words.
std::vector<std::vector<StoredParagraph>> stored_paragraphs(ParsedNovel const& novel)
{
    // Both levels keep the order and size of the parsed novel, so the writer can use the same
    // indexes for the titles, the stored texts and the row numbers.
    std::vector<std::vector<StoredParagraph>> chapters;
    chapters.reserve(novel.chapters.size());
    for (auto const& chapter : novel.chapters) {
        auto& paragraphs = chapters.emplace_back();
        paragraphs.reserve(chapter.paragraphs.size());
        for (auto const& text : chapter.paragraphs) {
            StoredParagraph paragraph;
            if (auto stored = db::encrypt_text(text)) {
                paragraph.stored = std::move(*stored);
                // Invalid UTF-8 is stored in its lossy decoding: count what is stored.
                paragraph.words = db::paragraph_word_count(is_valid_utf8(text) ? text : decode_utf8_lossy(text));
            } else {
                db::log_failure("import_novel: paragraph", stored.error());
            }
            paragraphs.push_back(std::move(paragraph));
        }
    }
    return chapters;
}

// Runs a prepared insert with its arguments; false when it failed.
template<typename... Args>
bool insert_row(db::Statement& statement, Args const&... args)
{
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // must come before the binding. A failed binding skips the step.
    statement.reset();
    return statement.bind_all(args...) && statement.step() == db::Step::Done;
}

}

Result<ImportedNovel> write_imported_novel(db::NovelsDb& db, ParsedNovel const& novel, std::string const& type,
    std::string const& language)
{
    // Checked before the enciphering, so that an import that is already stopped does not spend
    // time on it.
    if (imports_stopped.load(std::memory_order_relaxed))
        return stopped_import("write_imported_novel");
    auto const paragraphs = stored_paragraphs(novel);
    // The lock is declared before the transaction and therefore outlives it: on an early return
    // the transaction ends while the connection is still locked.
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    db::Transaction transaction(connection);
    if (!transaction.active())
        return Error { "write_imported_novel: begin: " + db::error_text(connection) };
    auto novel_row = db::execute(connection, "INSERT INTO novels (title, type, language) VALUES (?1, ?2, ?3)",
        novel.title.value_or(""), type, language);
    if (!novel_row)
        return Error { "write_imported_novel: novel: " + novel_row.error().what };
    // Read before any chapter is inserted, because each later insert changes the connection's last
    // row id.
    ImportedNovel imported { .novel_id = db::last_insert_id(connection) };

    auto insert_chapter = db::Statement::prepare(connection,
        "INSERT INTO chapters (novel_id, chapter_number, title) VALUES (?1, ?2, ?3)");
    if (!insert_chapter)
        return insert_chapter.error();
    auto insert_paragraph = db::Statement::prepare(connection,
        "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, ?2, ?3)");
    if (!insert_paragraph)
        return insert_paragraph.error();
    // SQLite can roll back a transaction by itself after some errors. Going on then would insert
    // rows outside any transaction, each committed on its own, so the loop leaves with this error
    // as soon as the transaction is no longer active.
    auto abandoned = [&] { return Error { "write_imported_novel: abandoned: " + db::error_text(connection) }; };

    for (std::size_t c = 0; c < novel.chapters.size(); ++c) {
        if (imports_stopped.load(std::memory_order_relaxed))
            return stopped_import("write_imported_novel");
        // Numbers come from the position in the text, not from the rows written: if the second of
        // three chapters fails, the stored ones are numbered 1 and 3.
        auto const chapter_number = static_cast<std::int64_t>(c + 1);
        if (!insert_row(*insert_chapter, imported.novel_id, chapter_number, novel.chapters[c].title)) {
            db::log_failure("import_novel: chapter", Error { db::error_text(connection) });
            if (!transaction.active())
                return abandoned();
            // Without a chapter row its paragraphs have no parent to refer to, so all of them
            // count as skipped: a failed chapter with 7 paragraphs adds 7.
            imported.skipped += static_cast<std::int64_t>(paragraphs[c].size());
            continue;
        }
        // Must be taken before the paragraph inserts below replace the last row id.
        auto const chapter_id = db::last_insert_id(connection);
        std::int64_t words = 0;
        for (std::size_t p = 0; p < paragraphs[c].size(); ++p) {
            auto const& paragraph = paragraphs[c][p];
            if (paragraph.stored
                && insert_row(*insert_paragraph, chapter_id, static_cast<std::int64_t>(p + 1), *paragraph.stored)) {
                ++imported.paragraph_count;
                words += paragraph.words;
                continue;
            }
            // A paragraph without stored bytes was logged when enciphering failed and never
            // reached SQLite, so only a failed insert is logged here and can have ended the
            // transaction.
            if (paragraph.stored) {
                db::log_failure("import_novel: paragraph", Error { db::error_text(connection) });
                if (!transaction.active())
                    return abandoned();
            }
            ++imported.skipped;
        }
        // Only the words of paragraphs actually inserted are added, once per chapter. This write
        // can end the transaction too, hence the check after it.
        db::add_chapter_words(connection, chapter_id, words);
        if (!transaction.active())
            return abandoned();
    }
    // Catches a stop that arrived during the last chapter, or with no chapters at all, while the
    // rows can still be dropped.
    if (imports_stopped.load(std::memory_order_relaxed))
        return stopped_import("write_imported_novel");
    if (!transaction.commit())
        return Error { "write_imported_novel: commit: " + db::error_text(connection) };
    return imported;
}

void stop_imports(bool stopped)
{
    // Takes no lock and does not wait: a running import holds the database lock and notices the
    // flag at its next check.
    imports_stopped.store(stopped, std::memory_order_relaxed);
}

Result<std::int64_t> write_imported_entries(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang,
    std::vector<ParsedKnowledgeEntry> const& entries)
{
    std::lock_guard lock(db.mutex());
    sqlite3* connection = db.connection();
    db::Transaction transaction(connection);
    if (!transaction.active())
        return Error { "write_imported_entries: begin: " + db::error_text(connection) };
    auto insert_entry = db::Statement::prepare(connection,
        "INSERT INTO knowledge (novel_id, title, section, content, lang) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert_entry)
        return insert_entry.error();
    std::int64_t imported = 0;
    for (auto const& entry : entries) {
        // The arguments follow the column order of the statement, title before section, unlike the
        // field order of the entry. Both are strings, so a swap would compile.
        if (insert_row(*insert_entry, novel_id, entry.title, entry.section, entry.content, lang)) {
            ++imported;
            continue;
        }
        db::log_failure("import_novel_data", Error { db::error_text(connection) });
        if (!transaction.active())
            return Error { "write_imported_entries: abandoned: " + db::error_text(connection) };
    }
    // The only look at the flag in this function: a stop during the loop lets the remaining
    // inserts run, then drops them all.
    if (imports_stopped.load(std::memory_order_relaxed))
        return stopped_import("write_imported_entries");
    if (!transaction.commit())
        return Error { "write_imported_entries: commit: " + db::error_text(connection) };
    return imported;
}

}
