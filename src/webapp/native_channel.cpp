/*
 * Runs the receiving end of a Unix socket on GLib's main loop: it accepts connections, admits
 * those of the same user that open with the token, and turns their bytes into calls for a sink. A
 * connection's bytes first fill its token, then feed a frame reader whose finished frames go to
 * the sink with an answer object. Answers are appended to the connection's output buffer and
 * written at once, or by a one-shot watch when the socket is full. The channel's list owns the
 * connections while watches and timers hold raw pointers to them, so closing removes those sources
 * before it lets go of the object.
 */
#include "webapp/native_channel.h"

#include "webapp/channel_wire.h"
#include "webapp/random_text.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iostream>

namespace varno::webapp {

// Connections beyond these are closed: the web processes of our views need a few, and a
// connection that has not sent the whole token within token_wait_ms is closed too.
constexpr std::size_t trusted_limit = 8;
constexpr std::size_t untrusted_limit = 32;
constexpr unsigned token_wait_ms = 2000;
constexpr unsigned accept_retry_ms = 100;   // after the process ran out of descriptors

// An fd of -1 marks a closed connection, which can outlive its closing while a caller still holds
// it. A source id of 0 means no such source is installed.
struct ChannelAnswer::Connection {
    int fd = -1;
    unsigned in_watch = 0;
    unsigned out_watch = 0;
    unsigned token_timer = 0;
    std::string token;   // the bytes read of the token, until it is whole
    bool trusted = false;
    FrameReader reader;
    std::string out;
    NativeChannel* channel = nullptr;

    // Writes what is waiting, as much as the socket takes now; false when the socket failed.
    bool flush();
};

namespace {

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a guess was right. For "ab" and "ac" the last pair gives 0x62 ^ 0x63 = 1,
// so the result is false.
bool same_bytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The kernel supplies these credentials, so the peer cannot choose them; a failed lookup counts as
// a foreign user.
bool peer_is_our_user(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == geteuid();
}

}

bool ChannelAnswer::Connection::flush()
{
    if (!write_available(fd, out))
        return false;
    // At most one write watch exists at a time; bytes appended meanwhile leave with its next turn.
    if (!out.empty() && !out_watch) {
        out_watch = g_unix_fd_add(fd, G_IO_OUT, [](int, GIOCondition, gpointer data) noexcept -> gboolean {
            auto* connection = static_cast<Connection*>(data);
            // Cleared first, so that flush can install a new watch if bytes remain and
            // close_connection does not remove the source now running.
            connection->out_watch = 0;
            if (!connection->flush())
                connection->channel->close_connection(*connection);
            return G_SOURCE_REMOVE;
        }, this);
    }
    return true;
}

void ChannelAnswer::send(bool answered, std::string_view text) const
{
    auto connection = m_connection.lock();
    // The object may still be alive after closing, while on_connection holds it, so the descriptor
    // is checked too.
    if (!connection || connection->fd < 0)
        return;
    // The caller still gets a reply under its own id, as a refusal, rather than waiting for one
    // that cannot be framed.
    if (text.size() > frame_text_limit) {
        answered = false;
        text = "the answer is too large for the channel";
    }
    append_frame(connection->out, m_id, m_page, answered ? frame_answered : 0, text);
    if (connection->out_watch)
        return;   // the socket's turn to take more comes
    if (!connection->flush())
        connection->channel->close_connection(*connection);
}

std::unique_ptr<NativeChannel> NativeChannel::listen(CallSink sink)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    std::string address = "varno-bridge-" + random_hex(16);
    sockaddr_un name {};
    name.sun_family = AF_UNIX;
    std::copy(address.begin(), address.end(), name.sun_path + 1);   // abstract: sun_path[0] is NUL
    // An abstract name is exactly as long as this length says, with no terminator. Passing the
    // size of the whole structure would make the trailing zero bytes part of the name, and a peer
    // using address() would not find it.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&name), length) != 0 || ::listen(fd, 8) != 0) {
        std::cerr << "webapp: the bridge's channel cannot listen; calls take WebKit's messages\n";
        close(fd);
        return nullptr;
    }
    std::string token = random_hex(channel_token_chars / 2);
    std::unique_ptr<NativeChannel> channel(new NativeChannel(fd, std::move(address), std::move(token), std::move(sink)));
    // The watch gets a raw pointer, which stays valid when the unique_ptr is moved to the caller;
    // the destructor removes the watch.
    channel->m_watch = g_unix_fd_add(fd, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(on_listener), channel.get());
    return channel;
}

NativeChannel::NativeChannel(int fd, std::string address, std::string token, CallSink sink)
    : m_fd(fd)
    , m_address(std::move(address))
    , m_token(std::move(token))
    , m_sink(std::move(sink))
{
}

NativeChannel::~NativeChannel()
{
    // close_connection takes the connection out of the list, which is what ends this loop.
    while (!m_connections.empty())
        close_connection(*m_connections.back());
    if (m_watch)
        g_source_remove(m_watch);
    close(m_fd);
}

int NativeChannel::on_listener(int, unsigned, void* self) noexcept
{
    static_cast<NativeChannel*>(self)->accept_connections();
    return G_SOURCE_CONTINUE;
}

void NativeChannel::accept_connections()
{
    // Takes every queued connection in one turn; the non-blocking accept fails once the queue is
    // empty, and that ends the loop.
    for (;;) {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the socket readable: wait rather than spin.
                g_source_remove(m_watch);
                // m_watch now holds the timer's id, later the new watch's, so the destructor
                // removes whichever is pending.
                m_watch = g_timeout_add(accept_retry_ms, [](gpointer self) noexcept -> gboolean {
                    auto* channel = static_cast<NativeChannel*>(self);
                    channel->m_watch = g_unix_fd_add(channel->m_fd, G_IO_IN,
                        reinterpret_cast<GUnixFDSourceFunc>(on_listener), channel);
                    return G_SOURCE_REMOVE;
                }, this);
            }
            return;
        }
        auto untrusted = std::count_if(m_connections.begin(), m_connections.end(), [](auto const& c) { return !c->trusted; });
        if (static_cast<std::size_t>(untrusted) >= untrusted_limit || !peer_is_our_user(fd)) {
            close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->channel = this;
        connection->in_watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
            reinterpret_cast<GUnixFDSourceFunc>(on_connection), connection.get());
        connection->token_timer = g_timeout_add(token_wait_ms, [](gpointer data) noexcept -> gboolean {
            auto* connection = static_cast<Connection*>(data);
            connection->token_timer = 0;
            connection->channel->close_connection(*connection);
            return G_SOURCE_REMOVE;
        }, connection.get());
        m_connections.push_back(std::move(connection));
    }
}

int NativeChannel::on_connection(int, unsigned, void* data) noexcept
{
    auto* connection = static_cast<Connection*>(data);
    auto* channel = connection->channel;
    // The list is searched by address before the pointer is used for reading, and the match yields
    // the shared owner that the answers need.
    auto held = std::find_if(channel->m_connections.begin(), channel->m_connections.end(),
        [&](auto const& c) { return c.get() == connection; });
    if (held == channel->m_connections.end())
        return G_SOURCE_REMOVE;
    // A call's answer may be given at once, and may close the connection: it stays alive here.
    std::shared_ptr<Connection> const alive = *held;
    if (channel->read_connection(alive))
        return G_SOURCE_CONTINUE;
    if (alive->fd >= 0) {
        alive->in_watch = 0;   // removed by returning G_SOURCE_REMOVE
        channel->close_connection(*alive);
    }
    return G_SOURCE_REMOVE;
}

bool NativeChannel::read_connection(std::shared_ptr<Connection> const& connection)
{
    bool const open = read_available(connection->fd, [&](char const* bytes, std::size_t count) {
        std::size_t used = 0;
        if (!connection->trusted) {
            // The token may arrive in pieces or together with the first frames. If 4 of its bytes
            // are missing and 24 arrive, used is 4 and the reader is fed the other 20.
            used = std::min(count, channel_token_chars - connection->token.size());
            connection->token.append(bytes, used);
            if (connection->token.size() < channel_token_chars)
                return true;
            if (!same_bytes(connection->token, m_token) || !trust(*connection))
                return false;
        }
        connection->reader.feed(bytes + used, count - used);
        return true;
    });
    // Frames read before the peer hung up are still handed over, even when open is false. The
    // descriptor is tested on each round because sending an answer can close the connection.
    while (connection->fd >= 0) {
        auto frame = connection->reader.next();
        if (!frame)
            break;
        ++m_calls_read;
        ChannelAnswer answer(connection, frame->header.id, frame->header.page);
        // A page's calls come from one connection: the first that named it.
        auto [owner, added] = m_page_owners.try_emplace(frame->header.page, connection.get());
        if (owner->second != connection.get()) {
            answer.send(false, "the page belongs to another connection");
            continue;
        }
        // on_connection is noexcept, so an exception passing through it would end the process; the
        // caller gets its text as a refusal instead.
        try {
            m_sink(frame->header.page, std::move(frame->text), answer);
        } catch (std::exception const& e) {
            std::cerr << "webapp: a call on the bridge's channel failed: " << e.what() << '\n';
            answer.send(false, e.what());
        }
    }
    return open && connection->fd >= 0 && !connection->reader.broken();
}

bool NativeChannel::trust(Connection& connection)
{
    // This connection is not yet marked, so it is not counted: with 7 trusted it becomes the
    // eighth, with 8 it is refused.
    auto trusted = std::count_if(m_connections.begin(), m_connections.end(), [](auto const& c) { return c->trusted; });
    if (static_cast<std::size_t>(trusted) >= trusted_limit)
        return false;
    connection.trusted = true;
    if (connection.token_timer)
        g_source_remove(connection.token_timer);
    connection.token_timer = 0;
    // Queued before any frame of this connection is handled, so the acceptance precedes every
    // answer.
    append_frame(connection.out, 0, 0, frame_accepted, {});
    return connection.flush();
}

void NativeChannel::read_waiting_calls()
{
    // A copy, because handling a call can close connections and change the list during the walk;
    // it also keeps each object alive until the end.
    auto connections = m_connections;
    for (auto const& connection : connections) {
        if (connection->fd >= 0 && connection->trusted && !read_connection(connection) && connection->fd >= 0)
            close_connection(*connection);
    }
}

// Closing twice does no harm, since ids and descriptor are reset.
void NativeChannel::close_connection(Connection& connection)
{
    for (unsigned* source : { &connection.in_watch, &connection.out_watch, &connection.token_timer }) {
        if (*source)
            g_source_remove(*source);
        *source = 0;
    }
    if (connection.fd >= 0)
        close(connection.fd);
    connection.fd = -1;
    // Frees the pages for another connection and leaves no pointer to this one in the map.
    std::erase_if(m_page_owners, [&](auto const& owner) { return owner.second == &connection; });
    // This may drop the last owner, so the reference must not be used afterwards unless the caller
    // holds one.
    std::erase_if(m_connections, [&](auto const& c) { return c.get() == &connection; });
}

}
