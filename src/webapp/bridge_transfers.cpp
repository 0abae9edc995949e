#include "webapp/bridge_transfers.h"

#include "webapp/bridge_names.h"
#include "webapp/internal.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

namespace varno::webapp {

namespace {

constexpr std::int64_t kept_for_us = 60 * G_USEC_PER_SEC;

std::string random_hex(std::size_t bytes)
{
    std::array<unsigned char, 32> random {};
    std::size_t filled = 0;
    while (filled < bytes) {
        ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
        if (got <= 0)
            continue;   // interrupted; getrandom does not fail once the pool is ready
        filled += static_cast<std::size_t>(got);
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
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body)
        return std::nullopt;
    std::string text;
    std::array<char, 1 << 16> buffer;
    GError* error = nullptr;
    for (;;) {
        gssize got = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, &error);
        if (got <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    g_object_unref(body);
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
    std::string key = std::to_string(m_next_answer++) + "-" + random_hex(8);
    m_answers[key] = Kept { std::move(text), g_get_monotonic_time() };
    return "#" + key;
}

std::optional<std::string> BridgeTransfers::take_upload(std::string_view marker)
{
    if (!marker.starts_with('#'))
        return std::nullopt;
    auto found = m_uploads.find(std::string(marker.substr(1)));
    if (found == m_uploads.end())
        return std::nullopt;
    auto text = std::move(found->second.text);
    m_uploads.erase(found);
    return text;
}

void BridgeTransfers::serve(WebKitURISchemeRequest* request, std::string const& policy)
{
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    char const* raw_method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = raw_path ? raw_path : "";
    std::string_view method = raw_method ? raw_method : "GET";
    path.remove_prefix(std::min(path.size(), bridge_path.size()));

    if (method == "GET" && path.starts_with("answer/")) {
        auto found = m_answers.find(std::string(path.substr(7)));
        if (found != m_answers.end()) {
            auto text = std::move(found->second.text);
            m_answers.erase(found);
            finish_request(request, 200, "text/plain", std::move(text), policy);
            return;
        }
    }
    std::string const upload_prefix = "upload/" + m_token + "/";
    if (method == "POST" && path.starts_with(upload_prefix)) {
        auto id = path.substr(upload_prefix.size());
        auto body = read_body(request);
        if (!id.empty() && id.size() <= 32 && id.find('/') == std::string_view::npos && body) {
            forget_stale(m_uploads);
            m_uploads[std::string(id)] = Kept { std::move(*body), g_get_monotonic_time() };
            finish_request(request, 200, "text/plain", "", policy);
            return;
        }
    }
    finish_request(request, 404, "text/plain", "not found", policy);
}

}
