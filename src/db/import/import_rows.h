#pragma once

#include "common/result.h"
#include "db/connection.h"
#include "db/import/tagged_novel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varno::db {

// An import writes all its rows in one transaction, under the connection's lock for the inserts
// alone (texts are enciphered beforehand): a process that ends before the commit, closed or
// killed, leaves none of them. Within it, a row whose insert fails is counted and left out, and
// the rest goes on. The write fails as a whole, with nothing written, when the transaction
// cannot begin, SQLite abandons it after a failure, or the commit fails.

struct ImportedNovel {
    std::int64_t novel_id { 0 };
    std::int64_t paragraph_count { 0 }; // paragraphs written
    std::int64_t skipped { 0 };         // paragraphs not written, those of failed chapters included
};

// The novel row, then its chapters numbered 1, 2, … in order (a failed chapter still takes its
// number) and each chapter's paragraphs likewise. An error also when the novel row fails.
Result<ImportedNovel> write_imported_novel(db::NovelsDb& db, ParsedNovel const& novel, std::string const& type,
    std::string const& language);

// At the end of the process, imports give up their rows: one not yet writing writes nothing, one
// writing is rolled back at its next chapter or before its commit, so that the commands still
// waiting can run before the process ends without the import being kept. `stopped` false is
// for tests.
void stop_imports(bool stopped = true);

// One knowledge entry of the novel per parsed entry, in order; the number written.
Result<std::int64_t> write_imported_entries(db::NovelsDb& db, std::int64_t novel_id, std::string const& lang,
    std::vector<ParsedKnowledgeEntry> const& entries);

}
