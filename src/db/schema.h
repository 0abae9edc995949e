/*
 * Gives the SQL that sets up two SQLite databases: for each one a schema number, a batch of
 * connection settings and a batch of table definitions. The settings belong on each new connection
 * and outside a transaction, where SQLite ignores foreign_keys. The ON DELETE CASCADE rules in the
 * tables act only while that setting is on.
 */
#pragma once

#include <cstdint>
#include <string_view>

// The configuration batches and schemas of the two files. Every statement is conditional,
// so running them on an existing file changes nothing in it.
namespace varno::db::schema {

// The schema version each file records in PRAGMA user_version when its tables are created.
// A file whose version is higher was written by a newer program and is not opened. Files made
// before versions were recorded read 0.
inline constexpr std::int64_t novels_version = 1;
// Counts apart from novels_version, so one schema can move to 2 while the other stays at 1.
inline constexpr std::int64_t chat_version = 1;

// WAL mode is stored in the file; the other three settings last only as long as the connection. A
// negative cache_size is in KiB, so -64000 allows about 65 MB of pages whatever the page size.
inline constexpr std::string_view novels_pragmas = "PRAGMA journal_mode=WAL;"
                                                   "PRAGMA foreign_keys=ON;"
                                                   "PRAGMA synchronous=NORMAL;"
                                                   "PRAGMA cache_size=-64000;";

// Without a cache_size here, SQLite's default page cache applies.
inline constexpr std::string_view chat_pragmas = "PRAGMA journal_mode=WAL;"
                                                 "PRAGMA foreign_keys=ON;"
                                                 "PRAGMA synchronous=NORMAL;";

// Deletion runs down the references: a novel takes its chapters, their paragraphs and the old
// versions of those with it. A knowledge row with a NULL novel_id outlives every novel. Chapter
// and paragraph numbers are not UNIQUE, so sorting by them needs the id to break ties. A column
// added here does not reach a table that already exists.
inline constexpr std::string_view novels_tables = R"sql(
CREATE TABLE IF NOT EXISTS novels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    type TEXT NOT NULL DEFAULT 'user',
    language TEXT NOT NULL DEFAULT 'ar',
    created_at DATETIME DEFAULT (datetime('now')),
    last_edited DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS chapters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    novel_id INTEGER NOT NULL REFERENCES novels(id) ON DELETE CASCADE,
    chapter_number INTEGER NOT NULL,
    title TEXT,
    created_at DATETIME DEFAULT (datetime('now')),
    last_edited DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS paragraphs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    chapter_id INTEGER NOT NULL REFERENCES chapters(id) ON DELETE CASCADE,
    paragraph_number INTEGER NOT NULL,
    text BLOB NOT NULL,
    created_at DATETIME DEFAULT (datetime('now')),
    last_edited DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS critiques (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    novel_id INTEGER NOT NULL REFERENCES novels(id) ON DELETE CASCADE,
    chapter_id INTEGER REFERENCES chapters(id) ON DELETE CASCADE,
    para_id INTEGER REFERENCES paragraphs(id) ON DELETE CASCADE,
    ctype TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    text TEXT NOT NULL,
    skipped INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS paragraph_versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    paragraph_id INTEGER NOT NULL REFERENCES paragraphs(id) ON DELETE CASCADE,
    old_text BLOB NOT NULL,
    created_at DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS knowledge (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    novel_id INTEGER REFERENCES novels(id) ON DELETE CASCADE,
    section TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    lang TEXT DEFAULT 'ar',
    created_at DATETIME DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_novels_title ON novels(title);
CREATE INDEX IF NOT EXISTS idx_chapters_novel_id ON chapters(novel_id);
CREATE INDEX IF NOT EXISTS idx_paragraphs_chap_id ON paragraphs(chapter_id);
CREATE INDEX IF NOT EXISTS idx_critiques_novel ON critiques(novel_id, ctype);
CREATE INDEX IF NOT EXISTS idx_critiques_chapter ON critiques(chapter_id, ctype);
CREATE INDEX IF NOT EXISTS idx_critiques_para ON critiques(para_id);
CREATE INDEX IF NOT EXISTS idx_knowledge_novel_id ON knowledge(novel_id);
)sql";

// novel_id has no REFERENCES clause, since a SQLite foreign key cannot point into another database
// file: deleting a novel leaves its conversations in place.
inline constexpr std::string_view chat_tables = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    novel_id INTEGER,
    title TEXT,
    created_at DATETIME DEFAULT (datetime('now')),
    last_edited DATETIME DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    user TEXT NOT NULL,
    assistant TEXT NOT NULL,
    created_at DATETIME DEFAULT (datetime('now'))
);
)sql";

}
