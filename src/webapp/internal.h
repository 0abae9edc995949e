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

namespace varno::webapp {

// Serves app://localhost/<path> from the embedded assets, inflating each on the way.
void register_app_scheme(WebKitWebContext* context, EmbeddedAssetTable const& assets);

// A message posted by the page of `window`: the sending page's URI, the posted value and the
// reply to answer it with (the callee takes its own reference).
using MessageSink = std::function<void(Window& window, std::string const& page_uri,
    JSCValue* message, WebKitScriptMessageReply* reply)>;

struct WindowOptions {
    WindowSettings settings;
    Image icon;
    bool automation = false;
};

// Creates the window and starts loading its page (hidden unless the definition says visible).
std::unique_ptr<Window> create_window(WebKitWebContext* context, WindowOptions const& options,
    MessageSink sink);

}
