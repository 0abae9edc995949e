// The module WebKit loads into each web process of our views (built apart from the application,
// cmake/gui.cmake): it connects to the window's process on the bridge's channel
// (webapp/native_channel.h) and offers the bridge's script a function that sends a call on it,
//   send(text, answered(ok, text)) → true, or false when the channel is down,
// as the global `native_function_name` of the bridge's world in the top frame of app://localhost
// pages, and nowhere else. Every answer calls its `answered` from the web process's main loop.
// The initialisation data is "(ss)": the channel's abstract address and its token.

#include "webapp/bridge_names.h"
#include "webapp/channel_wire.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace varno::webapp {
namespace {

struct Pending {
    std::uint64_t page = 0;
    std::uint64_t document = 0;   // the page's document when the call was sent
    JSCValue* answered = nullptr;  // a reference of ours
};

// The function of one document: its page and the document's number.
struct Sender {
    std::uint64_t page;
    std::uint64_t document;
};

struct Channel {
    int fd = -1;
    unsigned in_watch = 0;
    unsigned out_watch = 0;
    std::string out;
    FrameReader reader;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, Pending> pending;   // in call order
    std::unordered_map<std::uint64_t, std::uint64_t> documents;   // page → its current document
    std::uint64_t next_document = 1;
    WebKitScriptWorld* world = nullptr;   // ours for the process's life
};

Channel channel;

void call_answered(JSCValue* answered, bool ok, char const* text)
{
    JSCValue* result = jsc_value_function_call(answered, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result)
        g_object_unref(result);
    jsc_context_clear_exception(jsc_value_get_context(answered));
}

// Hands each whole answer read to its call. An answer's function may send the next call, or
// close the channel, before it returns.
void deliver_answers()
{
    while (auto frame = channel.reader.next()) {
        auto found = channel.pending.find(frame->header.id);
        if (found == channel.pending.end())
            continue;
        Pending const call = found->second;
        channel.pending.erase(found);
        if (channel.documents[call.page] == call.document)
            call_answered(call.answered, frame->header.flags & frame_answered, frame->text.c_str());
        g_object_unref(call.answered);
    }
}

// The channel is gone for good: the answers read still reach their calls, every other call
// waiting is refused in call order, and later sends answer false (the bridge posts them).
void close_channel()
{
    if (channel.fd < 0)
        return;
    if (channel.in_watch)
        g_source_remove(channel.in_watch);
    if (channel.out_watch)
        g_source_remove(channel.out_watch);
    channel.in_watch = channel.out_watch = 0;
    close(channel.fd);
    channel.fd = -1;
    channel.out.clear();
    deliver_answers();
    while (!channel.pending.empty()) {
        auto node = channel.pending.extract(channel.pending.begin());
        auto const& call = node.mapped();
        if (channel.documents[call.page] == call.document)
            call_answered(call.answered, false, "the application's channel closed");
        g_object_unref(call.answered);
    }
}

bool flush_channel();

gboolean on_writable(int, GIOCondition, gpointer) noexcept
{
    channel.out_watch = 0;
    if (!flush_channel())
        close_channel();
    return G_SOURCE_REMOVE;
}

bool flush_channel()
{
    if (!write_available(channel.fd, channel.out))
        return false;
    if (!channel.out.empty() && !channel.out_watch)
        channel.out_watch = g_unix_fd_add(channel.fd, G_IO_OUT, on_writable, nullptr);
    return true;
}

gboolean on_readable(int, GIOCondition, gpointer) noexcept
{
    bool const open = read_available(channel.fd, [](char const* bytes, std::size_t count) {
        channel.reader.feed(bytes, count);
        return true;
    });
    deliver_answers();
    if (channel.fd < 0)
        return G_SOURCE_REMOVE;   // closed, with its watch, by an answer's function
    if (!open || channel.reader.broken()) {
        channel.in_watch = 0;
        close_channel();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean on_send(char const* text, JSCValue* answered, gpointer data) noexcept
{
    auto const* sender = static_cast<Sender const*>(data);
    if (channel.fd < 0 || !text || !answered || !jsc_value_is_function(answered)
        || channel.documents[sender->page] != sender->document)
        return FALSE;
    std::string_view const body(text);
    if (body.size() > frame_text_limit)
        return FALSE;
    std::uint64_t id = channel.next_id++;
    channel.pending.emplace(id, Pending { sender->page, sender->document, static_cast<JSCValue*>(g_object_ref(answered)) });
    append_frame(channel.out, id, sender->page, 0, body);
    if (!channel.out_watch && !flush_channel()) {
        // This call goes the other way: the bridge posts it when this answers false.
        g_object_unref(channel.pending[id].answered);
        channel.pending.erase(id);
        close_channel();
        return FALSE;
    }
    return TRUE;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) noexcept
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    // A new document: the calls of the one before are answered to nobody.
    std::uint64_t const page_id = webkit_web_page_get_id(page);
    std::uint64_t const document = channel.next_document++;
    channel.documents[page_id] = document;
    if (channel.fd < 0)
        return;
    char const* uri = webkit_frame_get_uri(frame);
    if (!uri || !std::string_view(uri).starts_with(std::string_view("app://localhost/")))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context)
        return;
    JSCValue* send = jsc_value_new_function(context, "send", G_CALLBACK(on_send), new Sender { page_id, document },
        [](gpointer data) { delete static_cast<Sender*>(data); }, G_TYPE_BOOLEAN, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, native_function_name, send);
    g_object_unref(send);
    g_object_unref(context);
}

// Connects, writes the token and waits for the window's process to accept it, so that the
// bridge knows before the page's first call which way its calls go: the channel for the
// process's life, or the handler. -1 when refused, or not accepted within accept_wait_ms. The
// window's process serves this process's page from its main loop, the loop that accepts: while
// that loop is held, the page could not load anyway, so the wait is long.
constexpr int accept_wait_ms = 10000;

int connect_channel(char const* address, char const* token)
{
    std::string_view const name(address);
    sockaddr_un socket_name {};
    if (std::string_view(token).size() != channel_token_chars || name.empty() || name.size() + 1 > sizeof socket_name.sun_path)
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    socket_name.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), socket_name.sun_path + 1);
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::string hello(token, channel_token_chars);
    FrameReader reader;
    std::optional<Frame> accepted;
    if (connect(fd, reinterpret_cast<sockaddr*>(&socket_name), length) == 0 && write_available(fd, hello) && hello.empty()) {
        gint64 const deadline = g_get_monotonic_time() + accept_wait_ms * 1000;
        while (!accepted && !reader.broken()) {
            auto left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
            pollfd wait { .fd = fd, .events = POLLIN, .revents = 0 };
            int const ready = left > 0 ? poll(&wait, 1, left) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            bool const open = read_available(fd, [&](char const* bytes, std::size_t count) {
                reader.feed(bytes, count);
                return true;
            });
            accepted = reader.next();
            if (!open)
                break;
        }
    }
    if (!accepted || accepted->header.flags != frame_accepted || !accepted->text.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

}
}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*, GVariant const* data)
{
    using namespace varno::webapp;
    auto* variant = const_cast<GVariant*>(data);
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(ss)")))
        return;
    char const* address = nullptr;
    char const* token = nullptr;
    g_variant_get(variant, "(&s&s)", &address, &token);
    channel.fd = connect_channel(address, token);
    if (channel.fd < 0) {
        g_printerr("webapp: the bridge's channel was not accepted; the page's calls take WebKit's messages\n");
        return;
    }
    channel.in_watch = g_unix_fd_add(channel.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, nullptr);
    channel.world = webkit_script_world_new_with_name(bridge_world_name);
    g_signal_connect(channel.world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
