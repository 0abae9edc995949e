#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace varno::config {

// The front-end files compiled into the executable. Each asset is one brotli stream of the
// file's bytes; the bytes live in static storage for the life of the process.
struct EmbeddedAssetTable {
    std::map<std::string, std::span<std::uint8_t const>, std::less<>> assets;
    // "'sha256-<base64>'" of each script file, and of each inline script by page path.
    std::vector<std::string> global_script_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;

    // The compressed bytes of the asset at `path` ("/index.html"), or nullopt.
    std::optional<std::span<std::uint8_t const>> find(std::string_view path) const;
};

// Generated at build time from the front end's build folder; linked into the executable only.
EmbeddedAssetTable build_embedded_asset_table();

// The asset path that a request path names: the query and fragment are dropped, percent
// escapes decoded, and "/" means "/index.html". Nullopt for a path that does not begin with "/"
// or that holds a ".." segment or a NUL.
std::optional<std::string> asset_path_for_request(std::string_view request_path);

// Bare MIME type (no charset) chosen by the path's extension; "application/octet-stream" when
// the extension is unknown.
std::string_view asset_mime_type(std::string_view path);

// The Content-Security-Policy header of every app:// answer: scripts, styles, fonts and images
// from the app only (images also from data:), the inline scripts of the page at `path` by
// their hashes, workers from the app's own scripts, no frames, objects, or connections elsewhere. Styles allow inline
// style attributes and elements, which the page and Svelte's transitions set.
std::string content_security_policy(EmbeddedAssetTable const& table, std::string_view path);

// Inflates one brotli stream. Fails on a corrupt or truncated stream.
Result<std::string> inflate_asset(std::span<std::uint8_t const> compressed);

}
