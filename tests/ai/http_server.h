#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varno::testing {

// A small HTTP server on 127.0.0.1 for the download tests: each connection gets one response
// from the script, which sees the request's head.
class ScriptedServer {
public:
    struct Response {
        std::string head;            // status line and headers, without the blank line
        std::string body;
        std::size_t drop_after { std::string::npos }; // close the connection after this many body bytes
        std::size_t drip { 0 };      // send the body in pieces of this size...
        std::chrono::milliseconds pause { 0 }; // ...with this pause between them
        std::chrono::milliseconds stall { 0 }; // after drop_after bytes, wait this long before closing
        std::chrono::milliseconds hold { 0 };  // wait this long before the head (nothing sent yet)
    };
    using Script = std::function<Response(std::string const& request_head)>;

    explicit ScriptedServer(Script script)
        : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Per connection, the body bytes that went out before it ended (whole drip pieces).
    std::vector<std::size_t> body_sent()
    {
        std::lock_guard lock(m_mutex);
        return m_body_sent;
    }

    static Response full(std::string const& body)
    {
        return { "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()), body };
    }

private:
    void serve()
    {
        while (!m_stopping) {
            int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::recv(connection, &c, 1, 0) == 1)
                head += c;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(head);
            }
            auto response = m_script(head);
            wait(response.hold);
            send_all(connection, response.head + "\r\nConnection: close\r\n\r\n");
            auto limit = std::min(response.drop_after, response.body.size());
            std::size_t step = response.drip ? response.drip : limit;
            std::size_t sent = 0;
            while (sent < limit && !m_stopping) {
                auto size = std::min(step ? step : 1, limit - sent);
                if (!send_all(connection, response.body.substr(sent, size)))
                    break;
                sent += size;
                if (response.pause.count())
                    std::this_thread::sleep_for(response.pause);
            }
            {
                std::lock_guard lock(m_mutex);
                m_body_sent.push_back(sent);
            }
            wait(response.stall);
            ::shutdown(connection, SHUT_RDWR);
            ::close(connection);
        }
    }

    // Sleeps, but wakes at once when the server is being destroyed.
    void wait(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, duration, [this] { return m_stopping.load(); });
    }

    static bool send_all(int connection, std::string const& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            auto n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    Script m_script;
    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::string> m_requests;
    std::vector<std::size_t> m_body_sent;
};

// A port on 127.0.0.1 that refuses connections for as long as this object lives: its socket is
// bound, so no other program can take the port, but it never listens.
class RefusingPort {
public:
    RefusingPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    RefusingPort(RefusingPort const&) = delete;
    RefusingPort& operator=(RefusingPort const&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket { -1 };
    int m_port { 0 };
};

}
