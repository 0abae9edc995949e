/*
 * Answers what a request for a front-end file needs: which asset it names, its compressed bytes,
 * its MIME type, its security policy and its inflated content. asset_path_for_request turns the
 * raw request path into the key form used by the table, such as "/index.html", and that same form
 * serves find and content_security_policy. inflate_asset then expands the bytes that find
 * returned. The functions share no mutable state; a path that cannot be used gives nullopt, and a
 * stream that cannot be inflated gives an Error.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace varno::config {

// The span views the stored bytes without copying them, still brotli-compressed.
std::optional<std::span<std::uint8_t const>> EmbeddedAssetTable::find(std::string_view path) const
{
    auto it = assets.find(path);
    if (it == assets.end())
        return std::nullopt;
    return it->second;
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "%41" into "A". An escape cut short, as in "%4", or with a non-hex digit makes the whole
// text fail. A "+" stays a plus sign.
std::optional<std::string> percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

}

std::optional<std::string> asset_path_for_request(std::string_view request_path)
{
    // The cut comes before decoding, so an escaped "%3F" ends up as a "?" inside the path instead
    // of starting a query.
    auto end = request_path.find_first_of("?#");
    if (end != std::string_view::npos)
        request_path = request_path.substr(0, end);
    auto path = percent_decode(request_path);
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return std::nullopt;
    std::string_view rest(*path);
    // At the top of each pass rest begins with "/", which is dropped before the segment is
    // measured. The check runs on decoded text, so "/%2e%2e/x" is refused just like "/../x", while
    // a name such as "..a" passes because whole segments are compared.
    while (!rest.empty()) {
        rest.remove_prefix(1);
        auto segment = rest.substr(0, rest.find('/'));
        if (segment == "..")
            return std::nullopt;
        rest.remove_prefix(segment.size());
    }
    if (*path == "/")
        return std::string("/index.html");
    return path;
}

// The path must be the table's own key, "/index.html" rather than "/", or the page's inline hashes
// are not found and the policy allows script files from the app alone. Hashes are stored with
// their quotes, so joining with a space gives "script-src 'self' 'sha256-...'".
std::string content_security_policy(EmbeddedAssetTable const& table, std::string_view path)
{
    std::string scripts = "script-src 'self'";
    if (auto hashes = table.page_script_hashes.find(path); hashes != table.page_script_hashes.end()) {
        for (auto const& hash : hashes->second)
            scripts += " " + hash;
    }
    return "default-src 'none'; " + scripts + "; style-src 'self' 'unsafe-inline'; font-src 'self'; "
        "img-src 'self' data:; connect-src 'self'; frame-src 'none'; child-src 'none'; "
        "worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string_view asset_mime_type(std::string_view path)
{
    struct Type {
        std::string_view extension, mime;
    };
    static constexpr std::array<Type, 18> types { {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".txt", "text/plain" },
        { ".png", "image/png" },
        { ".ico", "image/x-icon" },
        { ".svg", "image/svg+xml" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".webp", "image/webp" },
        { ".gif", "image/gif" },
        { ".ttf", "font/ttf" },
        { ".otf", "font/otf" },
        { ".woff", "font/woff" },
        { ".woff2", "font/woff2" },
        { ".wasm", "application/wasm" },
    } };
    // Looks for the dot in the last segment, so "/a.b/readme" has no extension and "/app.min.js"
    // gives ".js".
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    std::string extension(name.substr(dot));
    // The table is in lower case, so ".PNG" must be folded before the comparison. tolower needs an
    // unsigned char value, as a negative char would be undefined behaviour.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& type : types) {
        if (type.extension == extension)
            return type.mime;
    }
    return "application/octet-stream";
}

// Decodes through a 64 KiB buffer because the inflated size is not known beforehand; 150,000 bytes
// could arrive as 65,536, 65,536 and 18,928. The decoder advances next_in and available_in itself,
// so they are set once, while the output pair is reset on each pass.
Result<std::string> inflate_asset(std::span<std::uint8_t const> compressed)
{
    struct DestroyDecoder {
        void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
    };
    std::unique_ptr<BrotliDecoderState, DestroyDecoder> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return Error { "inflate_asset: no decoder" };

    std::string out;
    std::size_t available_in = compressed.size();
    std::uint8_t const* next_in = compressed.data();
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
            &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(buffer.data()), buffer.size() - available_out);
        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // The input must be exactly one stream, so bytes left after its end count as an error.
            if (available_in != 0)
                return Error { "inflate_asset: trailing bytes" };
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // The whole input was handed over at the start, so a request for more means the stream
        // ends early. Empty input ends here too.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return Error { "inflate_asset: truncated stream" };
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return Error { std::string("inflate_asset: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) };
        }
    }
}

}
