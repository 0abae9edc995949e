#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The deciphering and matching half of a paragraph search. The caller reads the rows under the
// database lock and hands each stored text to add(); the texts are copied into batches that the
// process's matching threads decipher and match meanwhile. The threads and the batch buffers are
// made once and reused by every search, so a search allocates (and faults in) almost nothing.
namespace varno::db {

// One paragraph that passed both tests, with its deciphered text.
struct ScanHit {
    std::size_t place {};            // the caller's index for the row's chapter
    std::int64_t paragraph_id {};
    std::int64_t paragraph_number {};
    std::size_t order {};            // position among the rows added
    std::string text;                // as deciphered; see `authentic`
    bool authentic {};               // the tag verified: the UTF-8 of `text` was not checked
};

// The two tests of a paragraph, called from several threads at once: `may_match` on the
// deciphered text, to rule it out before its search form is built, then `matches` on that form.
struct ScanMatcher {
    std::function<bool(std::string_view)> may_match;
    std::function<bool(std::string_view)> matches;
};

class ParagraphScan {
public:
    // `matcher` must outlive the scan.
    explicit ParagraphScan(ScanMatcher const& matcher);
    // Waits for the batches still being matched.
    ~ParagraphScan();
    ParagraphScan(ParagraphScan const&) = delete;
    ParagraphScan& operator=(ParagraphScan const&) = delete;

    // Copies `stored`: the view may end with the caller's next step. Blocks while every batch
    // of this scan is waiting to be matched.
    void add(std::size_t place, std::int64_t paragraph_id, std::int64_t paragraph_number,
        std::span<std::uint8_t const> stored);

    // Waits for every row added and answers the hits in no particular order (`order` gives the
    // order of add()); an error when matching failed on some thread (out of memory).
    Result<std::vector<ScanHit>> finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}
