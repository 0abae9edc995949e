#pragma once

// The bridge's own socket: the page's calls and their answers between the web process and this
// one without WebKit's messages, whose passing between the two processes is most of a round
// trip's time (webapp/channel_wire.h says what crosses). A module of ours in the web process
// (webapp/web_process) connects to an abstract Unix socket; a connection counts only when its
// peer runs as our own user and its first bytes are the channel's token, which that module
// receives with WebKit's initialisation data and nothing else knows. The module offers the
// channel only to the bridge's script world of the top frame of app://localhost pages, where the
// script message handler is offered too; calls still pass the same checks here.
//
// Everything runs on the main thread, from the main loop: no answer waits on a thread hop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varno::webapp {

class NativeChannel;

// The one answer to a call read from the channel. Main thread only; an answer for a connection
// that has closed is dropped.
class ChannelAnswer {
public:
    void send(bool answered, std::string_view text) const;

private:
    friend class NativeChannel;
    struct Connection;
    ChannelAnswer(std::weak_ptr<Connection> connection, std::uint64_t id, std::uint64_t page)
        : m_connection(std::move(connection)), m_id(id), m_page(page) {}

    std::weak_ptr<Connection> m_connection;
    std::uint64_t m_id;
    std::uint64_t m_page;
};

class NativeChannel {
public:
    // A call: the id of the web page that sent it, its text and its answer.
    using CallSink = std::function<void(std::uint64_t page, std::string text, ChannelAnswer answer)>;

    // Listens on a fresh abstract address; nullptr when the socket cannot be made.
    static std::unique_ptr<NativeChannel> listen(CallSink sink);
    ~NativeChannel();
    NativeChannel(NativeChannel const&) = delete;
    NativeChannel& operator=(NativeChannel const&) = delete;

    // The abstract address, without its leading NUL, and the token a connection opens with.
    std::string const& address() const { return m_address; }
    std::string const& token() const { return m_token; }

    // How many calls have been read from trusted connections.
    std::uint64_t calls_read() const { return m_calls_read; }

    // Reads and hands over the calls already waiting on the connections, as the main loop would:
    // for the end of the loop, when the page's last calls may still be unread.
    void read_waiting_calls();

private:
    using Connection = ChannelAnswer::Connection;
    friend class ChannelAnswer;
    friend struct ChannelAnswer::Connection;
    NativeChannel(int fd, std::string address, std::string token, CallSink sink);
    static int on_listener(int fd, unsigned condition, void* self) noexcept;
    static int on_connection(int fd, unsigned condition, void* connection) noexcept;
    void accept_connections();
    bool read_connection(std::shared_ptr<Connection> const& connection);   // false: close it
    bool trust(Connection& connection);   // false: too many, or the socket failed
    void close_connection(Connection& connection);

    int m_fd;
    unsigned m_watch = 0;
    std::string m_address;
    std::string m_token;
    CallSink m_sink;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::map<std::uint64_t, Connection*> m_page_owners;   // page → the connection its calls come from
    std::uint64_t m_calls_read = 0;
};

}
