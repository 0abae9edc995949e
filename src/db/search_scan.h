#pragma once

#include "common/result.h"
#include "db/search_prefilter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

// The reading, deciphering and matching half of a paragraph search. The chapters searched are
// read once; the paragraphs are split into ranges of ids that the process's matching threads
// and the calling thread scan at once, each reading the rows itself (without a join: the
// chapter is looked up) and deciphering straight from the row into a buffer of its own. Each
// range keeps its first page of hits; a paragraph that cannot come on it, or that comes after
// the full page of another range, is passed over before it is deciphered; the tag of a paragraph
// is checked only when it may match. The threads use read-only connections of their own to the
// same file, kept with their statements from one search to the next (a file in memory is scanned
// by the calling thread alone). The threads,
// their connections and their buffers are made once.
namespace varno::db {

// One paragraph that passed both tests, with what its hit carries.
struct ScanHit {
    std::int64_t novel_id {};
    std::string novel_title;
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::string chapter_title;       // "" for a chapter without a title
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    std::string text;                // valid UTF-8 (an authentic text that is not reads as "")
};

// The two tests of a paragraph, called from several threads at once: `may_match` on the
// deciphered text, to rule it out before its search form is built (every prefilter may hold it),
// then `matches` on that form (every needle is in it).
struct ScanMatcher {
    std::vector<FormPrefilter> prefilters;   // the one that rules out the most first
    std::vector<std::string> needles;

    bool may_match(std::string_view text) const
    {
        for (auto const& prefilter : prefilters) {
            if (!prefilter.may_hold(text))
                return false;
        }
        return true;
    }

    bool matches(std::string_view form) const
    {
        for (auto const& needle : needles) {
            if (form.find(needle) == std::string_view::npos)
                return false;
        }
        return true;
    }
};

// The first `wanted` paragraphs of the novel (or of all novels) that pass the matcher, in
// reading order: chapter number, then paragraph number, ties by paragraph id. A paragraph that
// cannot come among them is not deciphered. Call under the lock of `connection`, which scans
// too. An error when a statement cannot be prepared or bound, or matching failed on some thread
// (out of memory); a row that cannot be read is left out, and a failed step ends its range with
// the rows read so far.
Result<std::vector<ScanHit>> scan_paragraphs(sqlite3* connection, std::optional<std::int64_t> novel_id,
    ScanMatcher const& matcher, std::size_t wanted);

// A range of paragraph ids, both ends included.
struct IdRange {
    std::int64_t first {};
    std::int64_t last {};
};

// The ranges a scan of `all` is split into when `threads` threads scan it: several a thread,
// so that a thread slowed down by the machine holds up little.
std::vector<IdRange> split_scan(IdRange all, std::size_t threads);

// How many matching threads scan beside the calling one: one fewer than the cores, at most six,
// or as limited below.
std::size_t scan_helper_count();

// Lets at most `count` matching threads scan from the next search on (0: the calling thread
// alone), so that a benchmark can compare the search with a baseline on as many threads.
void limit_scan_helpers(std::size_t count);

}
