#pragma once

// Pieces of the web-view layer shared between its files; not for use outside src/webapp.

#include <functional>
#include <memory>
#include <string>

#include "config/app_context.h"
#include "webapp/app.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace varno::webapp {

// Answers an app:// request under bridge_path (the bridge's large texts); `policy` is the
// Content-Security-Policy its answer carries.
using BridgeRequestHandler = std::function<void(WebKitURISchemeRequest* request, std::string const& policy)>;

// Serves app://localhost/<path> from the embedded assets, inflating each on the way, and hands
// the requests under bridge_path to `bridge`. Both must outlive the context.
void register_app_scheme(WebKitWebContext* context, config::EmbeddedAssetTable const& assets, BridgeRequestHandler bridge);

// Finishes a request with `body` as the answer of `status`, with a bare MIME type and the
// Content-Security-Policy header. Main thread only.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
    std::string const& policy);

// A message posted by the page of `window`: the sending page's URI, the posted value and the
// reply to answer it with (the callee takes its own reference).
using MessageSink = std::function<void(Window& window, std::string const& page_uri,
    JSCValue* message, WebKitScriptMessageReply* reply)>;

struct WindowOptions {
    config::WindowSettings settings;
    config::Image icon;
    bool automation = false;
    std::string bridge_script;   // bridge_script(token) of webapp/bridge_names.h
};

// Creates the window and starts loading its page (hidden unless the definition says visible).
std::unique_ptr<Window> create_window(WebKitWebContext* context, WindowOptions const& options,
    MessageSink sink);

}
