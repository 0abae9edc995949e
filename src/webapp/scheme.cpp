#include "config/embedded_assets.h"
#include "platform/owned.h"
#include "webapp/bridge_names.h"
#include "webapp/internal.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>

namespace varno::webapp {

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
    std::string const& policy)
{
    // GBytes points into this string's buffer without copying it, and the stream may be read after
    // this function returns. So the string lives on the heap, and the free function deletes it
    // with the last reference to the bytes.
    auto* owned = new std::string(std::move(body));
    gint64 length = static_cast<gint64>(owned->size());
    platform::Owned<GBytes, g_bytes_unref> const bytes(g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    platform::GObjectPtr<GInputStream> const stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    platform::GObjectPtr<WebKitURISchemeResponse> const response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    // A string_view need not end in a null character, which the C calls below rely on.
    std::string type(mime);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The same type as a header, so that the page's fetch() sees it too. The response takes the
    // headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

namespace {

// The table is borrowed, so it must outlive the scheme's registration; the handler is owned.
struct SchemeSources {
    config::EmbeddedAssetTable const* assets;
    BridgeRequestHandler bridge;
};

// WebKit ignores Content-Encoding: br on custom schemes, so each asset is inflated here.
void serve(WebKitURISchemeRequest* request, gpointer data) noexcept
{
    auto const* sources = static_cast<SchemeSources const*>(data);
    auto const* assets = sources->assets;
    try {
        char const* uri = webkit_uri_scheme_request_get_uri(request);
        char const* request_path = webkit_uri_scheme_request_get_path(request);
        bool const local = uri && std::string_view(uri).starts_with("app://localhost/");
        // Tested before the asset lookup. The handler receives the request unfinished, with the
        // policy its response is to carry.
        if (local && request_path && std::string_view(request_path).starts_with(bridge_path)) {
            sources->bridge(request, config::content_security_policy(*assets, ""));
            return;
        }
        std::optional<std::string> path;
        if (uri && std::string_view(uri).starts_with("app://localhost/") && request_path)
            path = config::asset_path_for_request(request_path);
        auto const policy = config::content_security_policy(*assets, path.value_or(""));
        // A foreign host, a path that maps to no asset and a name absent from the table all arrive
        // here as an empty optional, and so share the 404.
        auto compressed = path ? assets->find(*path) : std::nullopt;
        if (!compressed) {
            finish_request(request, 404, "text/plain", "not found", policy);
            return;
        }
        auto body = config::inflate_asset(*compressed);
        if (!body) {
            std::cerr << "webapp: " << *path << ": " << body.error().what << '\n';
            finish_request(request, 500, "text/plain", "corrupt asset", policy);
            return;
        }
        finish_request(request, 200, config::asset_mime_type(*path), std::move(*body), policy);
    } catch (std::exception const& e) {
        // WebKit calls this function from C code and it is noexcept, so an exception that left it
        // would end the process.
        std::cerr << "webapp: serving failed: " << e.what() << '\n';
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

}

void register_app_scheme(WebKitWebContext* context, config::EmbeddedAssetTable const& assets, BridgeRequestHandler bridge)
{
    // Freed by the destroy callback given with the registration, since requests use it long after
    // this function returns.
    auto* sources = new SchemeSources { &assets, std::move(bridge) };
    webkit_web_context_register_uri_scheme(context, "app", serve, sources,
        [](gpointer data) { delete static_cast<SchemeSources*>(data); });
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}
