#pragma once

#include "common/command_response.h"
#include "common/result.h"
#include "db/connection.h"
#include "db/records.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Paragraph search over the deciphered text. Texts and queries are compared in their search
// form (db/search_form.h). Every paragraph of the novel (or of the library) is matched, and
// hits come in chapter-number, then paragraph-number order, ties by paragraph id (several novels
// interleave when no novel is given). The lock is held for the whole search; the reading,
// deciphering and matching are shared by the calling thread and the process's matching threads
// (db/search_scan.h). An error only when a statement cannot be prepared or bound. Nothing is
// indexed or kept between calls.
namespace varno::db {

// One page of the paragraphs that hold every word of `query` (words split at white space,
// matched anywhere, in any order). occurrences adds up each word's non-overlapping count,
// repeats included; the snippet is taken around the whole query's search form. A query without
// words answers an empty list without reading the database. An offset below 0 counts as 0; a
// limit below 1 gives an empty page.
Result<std::vector<SearchHit>> search_paragraph_words(NovelsDb& db, std::string_view query,
    std::optional<std::int64_t> novel_id, std::int64_t limit, std::int64_t offset);

// The first `limit` paragraphs that hold `phrase` whole (white space included). An empty
// phrase matches every paragraph with 0 occurrences. A limit below 1 gives an empty list.
Result<std::vector<SearchHit>> search_paragraph_phrase(NovelsDb& db, std::string_view phrase,
    std::optional<std::int64_t> novel_id, std::int64_t limit);

// Command bodies: data {"count": hits in "results", "results": [SearchHit...]}.
CommandResponse search_text(NovelsDb& db, std::string const& q, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);   // 50, 0
CommandResponse search_exact(NovelsDb& db, std::string const& phrase, std::optional<std::int64_t> novel_id,
    std::optional<std::int64_t> limit);                                     // 50

}
