/*
 * Checks the store that carries long texts between a page and the program in pieces. A page POSTs
 * an upload piece by piece under the store's token and its own id, and take_upload then hands the
 * pieces over for "#id". In the other direction keep_answer returns a marker with a key and a
 * piece count, and the page GETs the pieces in order. Both belong to one page key, which stops
 * working at end_page. Most tests end with kept_bytes at 0, which shows that nothing read, refused
 * or abandoned stays in memory.
 */
#include "webapp/bridge_transfers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varno::webapp;

namespace {

// Keys from a counter: the tests read them back from the markers.
BridgeTransfers make_transfers(BridgeLimits limits = {})
{
    // Gives two characters per byte asked for, as hex would, all the same letter. The counter
    // lives in the lambda, so each store starts again at 'a', and keys repeat after 26 calls.
    return BridgeTransfers([next = 0](std::size_t bytes) mutable { return std::string(bytes * 2, char('a' + next++ % 26)); },
        limits);
}

std::string upload_path(BridgeTransfers const& transfers, std::string const& id, std::size_t index)
{
    return "upload/" + transfers.token() + "/" + id + "/" + std::to_string(index);
}

// The key of a marker "#{key}:{pieces}".
std::string key_of(std::string const& marker)
{
    // For "#aa:3" the colon is at 3, so two characters from position 1 give "aa".
    return marker.substr(1, marker.find(':') - 1);
}

// Reads every piece of an answer as its page's bridge does; the text, or the first failure's status.
std::string read_answer(BridgeTransfers& transfers, PageKey page, std::string const& marker)
{
    std::size_t const pieces = std::stoul(marker.substr(marker.find(':') + 1));
    std::string text;
    for (std::size_t index = 0; index < pieces; ++index) {
        auto piece = transfers.serve(page, "GET", "answer/" + key_of(marker) + "/" + std::to_string(index), std::nullopt);
        if (piece.status != 200)
            return "status " + std::to_string(piece.status);
        text += piece.body;
    }
    return text;
}

// Two web views, by their addresses.
char view;
char other_view;

}

TEST(BridgeTransfers, UploadIsJoinedInOrderAndTakenOnceByItsPage)
{
    auto transfers = make_transfers();
    auto const page = transfers.page(&view);
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(transfers.serve(page, "POST", upload_path(transfers, "7", index), "part" + std::to_string(index)).status, 200);
    // After pieces 0 to 2 only index 3 may follow. The refusal leaves the pieces already stored in
    // place, as the joined text below shows.
    EXPECT_EQ(transfers.serve(page, "POST", upload_path(transfers, "7", 5), "skipped ahead").status, 404);
    // Here and in the next call the index is the right one, so only the token or the page can be
    // the reason for the 404.
    EXPECT_EQ(transfers.serve(page, "POST", "upload/not-the-token/7/3", "guessed").status, 404);
    EXPECT_EQ(transfers.serve(transfers.page(&other_view), "POST", upload_path(transfers, "7", 3), "another page's").status, 404);

    // A take by the wrong page must not use up the upload, which its own page takes next.
    EXPECT_FALSE(transfers.take_upload(transfers.page(&other_view), "#7"));
    auto taken = transfers.take_upload(page, "#7");
    ASSERT_TRUE(taken);
    EXPECT_EQ(BridgeTransfers::joined(std::move(*taken)), "part0part1part2");
    EXPECT_FALSE(transfers.take_upload(page, "#7"));
    EXPECT_EQ(transfers.kept_bytes(), 0u);
}

TEST(BridgeTransfers, UploadOverTheLimitsIsRefusedAndDropped)
{
    struct Case {
        char const* what;
        std::vector<std::string> pieces;
        std::size_t refused_at;   // the piece refused; pieces.size() when none is
    };
    // The byte limit covers the whole upload: 5 + 6 = 11 is over 10 at the second piece, though
    // each piece alone would fit. The fifth one-byte piece is refused for the count, with only 5
    // bytes in all.
    Case const cases[] = {
        { "at the byte limit", { "12345", "67890" }, 2 },
        { "one byte over", { "12345", "678901" }, 1 },
        { "one piece too long", { "12345678901" }, 0 },
        { "at the piece limit", { "1", "2", "3", "4" }, 4 },
        { "one piece too many", { "1", "2", "3", "4", "5" }, 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto transfers = make_transfers({ .upload_bytes = 10, .upload_pieces = 4, .answer_piece_bytes = 4 });
        auto const page = transfers.page(&view);
        for (std::size_t index = 0; index < c.pieces.size(); ++index) {
            auto answer = transfers.serve(page, "POST", upload_path(transfers, "1", index), c.pieces[index]);
            if (index < c.refused_at) {
                EXPECT_EQ(answer.status, 200);
                continue;
            }
            EXPECT_EQ(answer.status, 413);
            EXPECT_EQ(answer.body, upload_too_large_text);
            break;
        }
        // A refusal drops the pieces accepted before it as well, so there is no partial upload to
        // take. Either way, taken or dropped, no bytes remain.
        EXPECT_EQ(transfers.take_upload(page, "#1").has_value(), c.refused_at == c.pieces.size());
        EXPECT_EQ(transfers.kept_bytes(), 0u);
    }
}

TEST(BridgeTransfers, AnswerIsReadOncePieceByPieceInOrderByItsPage)
{
    auto transfers = make_transfers({ .upload_bytes = 100, .upload_pieces = 10, .answer_piece_bytes = 4 });
    auto const page = transfers.page(&view);
    std::string const text = "ab\xC3\xA9\xC3\xA9xyz";   // "abééxyz": no piece may end inside an é
    auto marker = transfers.keep_answer(page, text);
    ASSERT_TRUE(marker);
    // The text has 9 bytes, each é taking two, so pieces of at most 4 bytes come out as 4 + 4 + 1.
    // The first cut falls between the two é.
    EXPECT_EQ(marker->substr(marker->find(':')), ":3");
    auto const key = key_of(*marker);
    // Neither this early request nor the other page's may use up the answer: the loop below still
    // reads all three pieces.
    EXPECT_EQ(transfers.serve(page, "GET", "answer/" + key + "/1", std::nullopt).status, 404);
    EXPECT_EQ(transfers.serve(transfers.page(&other_view), "GET", "answer/" + key + "/0", std::nullopt).status, 404);
    std::vector<std::string> pieces;
    for (std::size_t index = 0; index < 3; ++index)
        pieces.push_back(transfers.serve(page, "GET", "answer/" + key + "/" + std::to_string(index), std::nullopt).body);
    EXPECT_EQ(pieces, (std::vector<std::string> { "ab\xC3\xA9", "\xC3\xA9xy", "z" }));
    // Serving the last piece removes the answer, so it cannot be fetched a second time.
    EXPECT_EQ(transfers.serve(page, "GET", "answer/" + key + "/2", std::nullopt).status, 404);
    EXPECT_EQ(transfers.kept_bytes(), 0u);
}

TEST(BridgeTransfers, WhatAPageKeptGoesWithIt)
{
    auto transfers = make_transfers({ .upload_bytes = 1000, .upload_pieces = 10, .answer_piece_bytes = 4 });
    auto const gone = transfers.page(&view);
    auto const other = transfers.page(&other_view);
    auto gone_answer = transfers.keep_answer(gone, "an answer never read");
    auto other_answer = transfers.keep_answer(other, "read by the page that stays");
    ASSERT_TRUE(gone_answer && other_answer);
    ASSERT_EQ(transfers.serve(gone, "POST", upload_path(transfers, "1", 0), "half an upload").status, 200);
    // Both pages use the id "1" at once; ids are kept apart by page, so the uploads do not mix.
    ASSERT_EQ(transfers.serve(other, "POST", upload_path(transfers, "1", 0), "all of one").status, 200);

    transfers.end_page(&view);   // reloaded, or its process ended
    // Only the other page's texts remain: 27 bytes of answer and 10 of upload.
    EXPECT_EQ(transfers.kept_bytes(), std::string("read by the page that stays").size() + std::string("all of one").size());

    // The view's address is unchanged, so a new key is all that separates the reloaded page from
    // the one before it.
    auto const reloaded = transfers.page(&view);
    EXPECT_NE(reloaded, gone);
    EXPECT_EQ(read_answer(transfers, reloaded, *gone_answer), "status 404");
    EXPECT_FALSE(transfers.take_upload(reloaded, "#1"));
    // An answer to a call of the page that went, given after it went, is not kept.
    EXPECT_FALSE(transfers.keep_answer(gone, "a late answer"));
    // The token is right and index 0 is a valid start, so the ended page key alone causes the
    // refusal.
    EXPECT_EQ(transfers.serve(gone, "POST", upload_path(transfers, "2", 0), "a late piece").status, 404);

    EXPECT_EQ(read_answer(transfers, other, *other_answer), "read by the page that stays");
    EXPECT_TRUE(transfers.take_upload(other, "#1"));
    EXPECT_EQ(transfers.kept_bytes(), 0u);
}
