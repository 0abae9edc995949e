#include "webapp/bridge_transfers.h"

#include "platform/error_dialog_gtk.h"
#include "platform/owned.h"
#include "platform/random.h"
#include "webapp/bridge_names.h"
#include "webapp/internal.h"

#include <gio/gio.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <iostream>

namespace varno::webapp {

namespace {

constexpr std::int64_t kept_for_us = 60 * G_USEC_PER_SEC;

// Hex text of `bytes` random bytes from the kernel. The upload token must be beyond the page's
// guessing: without the kernel's generator the program says so and stops.
std::string random_hex(std::size_t bytes)
{
    std::array<std::uint8_t, 32> random {};
    bytes = std::min(bytes, random.size());
    if (!platform::secure_random(std::span(random.data(), bytes))) {
        std::string const why = std::string("getrandom: ") + std::strerror(errno);
        std::cerr << "webapp: the kernel's random generator failed (" << why << ")\n";
        platform::show_error_dialog("يجب أن يتوقف البرنامج: مولّد الأرقام العشوائية في النظام لا يعمل.\n"
                                    "The program must stop: the system's random generator does not work.",
            why);
        std::_Exit(1);
    }
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", random[i]);
        hex += pair;
    }
    return hex;
}

// The request's body, read whole; nullopt when it has none or cannot be read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request)
{
    platform::GObjectPtr<GInputStream> const body(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return std::nullopt;
    std::string text;
    std::array<char, 1 << 16> buffer;
    GError* error = nullptr;
    for (;;) {
        gssize got = g_input_stream_read(body.get(), buffer.data(), buffer.size(), nullptr, &error);
        if (got <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (error) {
        std::cerr << "webapp: reading an upload failed: " << error->message << '\n';
        g_error_free(error);
        return std::nullopt;
    }
    return text;
}

}

BridgeTransfers::BridgeTransfers()
    : m_token(random_hex(16))
{
}

void BridgeTransfers::forget_stale(std::map<std::string, Kept>& kept)
{
    auto const now = g_get_monotonic_time();
    std::erase_if(kept, [now](auto const& entry) { return now - entry.second.kept_at_us > kept_for_us; });
}

std::string BridgeTransfers::keep_answer(std::string text)
{
    forget_stale(m_answers);
    // Pieces of about answer_piece_bytes, each cut before the first byte of a character.
    std::vector<std::size_t> cuts { 0 };
    while (text.size() - cuts.back() > answer_piece_bytes) {
        std::size_t cut = cuts.back() + answer_piece_bytes;
        while (cut > cuts.back() + 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        cuts.push_back(cut);
    }
    cuts.push_back(text.size());
    std::string key = std::to_string(m_next_answer++) + "-" + random_hex(8);
    std::string marker = "#" + key + ":" + std::to_string(cuts.size() - 1);
    m_answers[key] = Kept { .text = std::move(text), .kept_at_us = g_get_monotonic_time(), .cuts = std::move(cuts), .parts = {}, .pieces = 0 };
    return marker;
}

std::optional<std::vector<std::string>> BridgeTransfers::take_upload(std::string_view marker)
{
    if (!marker.starts_with('#'))
        return std::nullopt;
    auto found = m_uploads.find(std::string(marker.substr(1)));
    if (found == m_uploads.end())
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
        std::string().swap(piece);
    }
    return text;
}

namespace {

// "{name}/{index}": the name and the index, or nothing.
std::optional<std::pair<std::string, std::size_t>> name_and_index(std::string_view rest)
{
    auto slash = rest.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash > 64)
        return std::nullopt;
    auto digits = rest.substr(slash + 1);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto name = rest.substr(0, slash);
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::pair { std::string(name), static_cast<std::size_t>(std::stoul(std::string(digits))) };
}

}

void BridgeTransfers::serve_answer(WebKitURISchemeRequest* request, std::string_view rest, std::string const& policy)
{
    auto wanted = name_and_index(rest);
    auto found = wanted ? m_answers.find(wanted->first) : m_answers.end();
    if (found == m_answers.end() || found->second.pieces != wanted->second) {
        finish_request(request, 404, "text/plain", "not found", policy);
        return;
    }
    auto& kept = found->second;
    auto const index = kept.pieces++;
    std::string piece = kept.text.substr(kept.cuts[index], kept.cuts[index + 1] - kept.cuts[index]);
    if (kept.pieces + 1 == kept.cuts.size())
        m_answers.erase(found);
    finish_request(request, 200, "text/plain", std::move(piece), policy);
}

void BridgeTransfers::keep_upload(WebKitURISchemeRequest* request, std::string_view rest, std::string const& policy)
{
    auto wanted = name_and_index(rest);
    auto body = wanted ? read_body(request) : std::nullopt;
    if (body) {
        forget_stale(m_uploads);
        auto& [id, index] = *wanted;
        auto found = m_uploads.find(id);
        if (index == 0) {
            m_uploads[id] = Kept { .text = {}, .kept_at_us = g_get_monotonic_time(), .cuts = {}, .parts = {}, .pieces = 1 };
            m_uploads[id].parts.push_back(std::move(*body));
            finish_request(request, 200, "text/plain", "", policy);
            return;
        }
        if (found != m_uploads.end() && found->second.pieces == index) {
            found->second.parts.push_back(std::move(*body));
            ++found->second.pieces;
            finish_request(request, 200, "text/plain", "", policy);
            return;
        }
    }
    finish_request(request, 404, "text/plain", "not found", policy);
}

void BridgeTransfers::serve(WebKitURISchemeRequest* request, std::string const& policy)
{
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    char const* raw_method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = raw_path ? raw_path : "";
    std::string_view method = raw_method ? raw_method : "GET";
    path.remove_prefix(std::min(path.size(), bridge_path.size()));

    std::string const upload_prefix = "upload/" + m_token + "/";
    if (method == "GET" && path.starts_with("answer/"))
        serve_answer(request, path.substr(7), policy);
    else if (method == "POST" && path.starts_with(upload_prefix))
        keep_upload(request, path.substr(upload_prefix.size()), policy);
    else
        finish_request(request, 404, "text/plain", "not found", policy);
}

}
