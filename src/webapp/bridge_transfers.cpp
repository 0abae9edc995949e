/*
 * Holds two maps of large texts, answers going out to a page and uploads coming in, both tied to
 * the page that was current when they were stored. An answer goes in whole through keep_answer()
 * and leaves piece by piece through serve(); an upload arrives piece by piece through serve() and
 * leaves whole through take_upload(). In both, a count of pieces fixes the next index accepted.
 * end_page() raises the view's serial, so keys obtained earlier stop matching.
 */
#include "webapp/bridge_transfers.h"

#include <algorithm>
#include <utility>

namespace varno::webapp {

namespace {

// "{name}/{index}": the name and the index, or nothing.
std::optional<std::pair<std::string, std::size_t>> name_and_index(std::string_view rest)
{
    auto slash = rest.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash > 64)
        return std::nullopt;
    auto digits = rest.substr(slash + 1);
    // Six digits at most keep std::stoul from overflowing or throwing: "ab/12" gives {"ab", 12},
    // while "ab/" and "ab/-1" give nothing.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto name = rest.substr(0, slash);
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::pair { std::string(name), static_cast<std::size_t>(std::stoul(std::string(digits))) };
}

BridgeResponse not_found() { return { 404, "not found" }; }

}

BridgeTransfers::BridgeTransfers(std::function<std::string(std::size_t)> random_hex, BridgeLimits limits)
    : m_random_hex(std::move(random_hex))
    , m_limits(limits)
    , m_token(m_random_hex(16))
{
}

PageKey BridgeTransfers::page(void const* view) const
{
    // A lookup that adds no entry; a view whose pages never ended has serial 0.
    auto found = m_pages.find(view);
    return { view, found == m_pages.end() ? 0 : found->second };
}

void BridgeTransfers::end_page(void const* view)
{
    // A first call makes the serial 1. The entry stays in the map, since dropping it would bring
    // serial 0 back and let old keys match again.
    ++m_pages[view];
    auto const of_view = [view](auto const& entry) { return entry.second.page.view == view; };
    std::erase_if(m_answers, of_view);
    std::erase_if(m_uploads, of_view);
}

std::optional<std::string> BridgeTransfers::keep_answer(PageKey page, std::string text)
{
    if (page != this->page(page.view))
        return std::nullopt;
    // Pieces of about answer_piece_bytes, each cut before the first byte of a character.
    std::vector<std::size_t> cuts { 0 };
    // With pieces of 4 bytes, "abcéz" (6 bytes, é at 3 and 4) is first cut at 4, inside é, and
    // steps back to 3: cuts {0, 3, 6}. An empty text gives {0, 0}, one empty piece.
    while (text.size() - cuts.back() > m_limits.answer_piece_bytes) {
        std::size_t cut = cuts.back() + m_limits.answer_piece_bytes;
        // Stopping one byte past the last cut keeps the loop moving forward even through a long
        // run of continuation bytes.
        while (cut > cuts.back() + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        cuts.push_back(cut);
    }
    cuts.push_back(text.size());
    std::string key = std::to_string(m_next_answer++) + "-" + m_random_hex(8);
    // Built before the cuts are moved away below; the number of pieces is one less than the number
    // of cuts.
    std::string marker = "#" + key + ":" + std::to_string(cuts.size() - 1);
    m_answers[key] = Kept { .page = page, .text = std::move(text), .cuts = std::move(cuts), .parts = {}, .pieces = 0, .bytes = 0 };
    return marker;
}

std::optional<std::vector<std::string>> BridgeTransfers::take_upload(PageKey page, std::string_view marker)
{
    if (!marker.starts_with('#'))
        return std::nullopt;
    auto found = m_uploads.find(std::string(marker.substr(1)));
    if (found == m_uploads.end() || found->second.page != page)
        return std::nullopt;
    auto parts = std::move(found->second.parts);
    m_uploads.erase(found);
    return parts;
}

std::string BridgeTransfers::joined(std::vector<std::string> pieces)
{
    std::size_t size = 0;
    for (auto const& piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (auto& piece : pieces) {
        text += piece;
        // Swapping releases the piece's memory at once, which clear() need not do, so less is held
        // as the text grows.
        std::string().swap(piece);
    }
    return text;
}

BridgeResponse BridgeTransfers::serve_answer(PageKey page, std::string_view rest)
{
    auto wanted = name_and_index(rest);
    auto found = wanted ? m_answers.find(wanted->first) : m_answers.end();
    // A repeated or skipped index fails here and leaves the count as it was.
    if (found == m_answers.end() || found->second.page != page || found->second.pieces != wanted->second)
        return not_found();
    auto& kept = found->second;
    auto const index = kept.pieces++;
    std::string piece = kept.text.substr(kept.cuts[index], kept.cuts[index + 1] - kept.cuts[index]);
    // For cuts {0, 3, 6} the second piece makes 2 + 1 == 3, and the answer is freed. The piece was
    // copied out before.
    if (kept.pieces + 1 == kept.cuts.size())
        m_answers.erase(found);
    return { 200, std::move(piece) };
}

BridgeResponse BridgeTransfers::keep_upload(PageKey page, std::string_view rest, std::string body)
{
    auto wanted = name_and_index(rest);
    if (!wanted || page != this->page(page.view))
        return not_found();
    auto& [id, index] = *wanted;
    auto found = m_uploads.find(id);
    if (index == 0) {
        m_uploads.erase(id);
        found = m_uploads.emplace(id, Kept { .page = page, .text = {}, .cuts = {}, .parts = {}, .pieces = 0, .bytes = 0 }).first;
    } else if (found == m_uploads.end() || found->second.page != page || found->second.pieces != index) {
        return not_found();
    }
    auto& kept = found->second;
    // The subtraction cannot wrap, as kept.bytes never passes the limit: with a limit of 100 and
    // 90 kept, a body of 11 is refused.
    if (kept.pieces + 1 > m_limits.upload_pieces || body.size() > m_limits.upload_bytes - kept.bytes) {
        m_uploads.erase(found);
        return { 413, upload_too_large_text };
    }
    // Counted before the move below empties the body.
    kept.bytes += body.size();
    kept.parts.push_back(std::move(body));
    ++kept.pieces;
    return { 200, "" };
}

BridgeResponse BridgeTransfers::serve(PageKey page, std::string_view method, std::string_view path,
    std::optional<std::string> body)
{
    std::string const upload_prefix = "upload/" + m_token + "/";
    if (method == "GET" && path.starts_with("answer/"))
        return serve_answer(page, path.substr(7));
    if (method == "POST" && path.starts_with(upload_prefix) && body)
        return keep_upload(page, path.substr(upload_prefix.size()), std::move(*body));
    return not_found();
}

std::size_t BridgeTransfers::kept_bytes() const
{
    std::size_t bytes = 0;
    for (auto const& [key, kept] : m_answers)
        bytes += kept.text.size();
    for (auto const& [id, kept] : m_uploads)
        bytes += kept.bytes;
    return bytes;
}

}
