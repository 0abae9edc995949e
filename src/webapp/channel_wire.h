#pragma once

// The bytes of the bridge's own socket between the web process (webapp/web_process) and the
// window's process (webapp/native_channel.h). Header only, with no GLib: both sides and their
// tests include it.
//
// The web process connects, then writes the channel's token (channel_token_chars characters),
// which the window accepts with a frame_accepted frame; every message after it is one frame: a header of 24 bytes in the machine's byte
// order (both ends run on this machine) followed by `length` bytes of UTF-8 text.
//   call  (web → window)  id: the call's number in its web process; page: the web page's id;
//                         text: the page's JSON text, or "#{id}" for a message uploaded before
//   answer (window → web) id and page of the call; flags: frame_answered for an answer (text:
//                         its JSON text, or a large answer's marker), 0 for a refusal (text:
//                         the reason)

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace varno::webapp {

inline constexpr std::size_t channel_token_chars = 64;
// Large texts take the app:// scheme (webapp/bridge_names.h); a frame beyond this is refused.
inline constexpr std::uint32_t frame_text_limit = 8u << 20;
inline constexpr std::uint32_t frame_answered = 1;
// The window's first frame on a connection whose token it took (id 0, page 0, no text); a web
// process offers the channel only once it has read it.
inline constexpr std::uint32_t frame_accepted = 2;

struct FrameHeader {
    std::uint64_t id = 0;
    std::uint64_t page = 0;
    std::uint32_t length = 0;
    std::uint32_t flags = 0;
};
static_assert(sizeof(FrameHeader) == 24);

inline void append_frame(std::string& out, std::uint64_t id, std::uint64_t page, std::uint32_t flags,
    std::string_view text)
{
    FrameHeader const header { .id = id, .page = page, .length = static_cast<std::uint32_t>(text.size()), .flags = flags };
    out.append(reinterpret_cast<char const*>(&header), sizeof header);
    out.append(text);
}

struct Frame {
    FrameHeader header;
    std::string text;
};

// Frames out of bytes read in any pieces.
class FrameReader {
public:
    void feed(char const* bytes, std::size_t count) { m_buffer.append(bytes, count); }

    // The next whole frame, if one has arrived; a header announcing more than frame_text_limit
    // makes the reader broken, and the connection is to be closed.
    std::optional<Frame> next()
    {
        if (m_broken || m_buffer.size() - m_start < sizeof(FrameHeader))
            return std::nullopt;
        Frame frame;
        std::memcpy(&frame.header, m_buffer.data() + m_start, sizeof frame.header);
        if (frame.header.length > frame_text_limit) {
            m_broken = true;
            return std::nullopt;
        }
        if (m_buffer.size() - m_start - sizeof frame.header < frame.header.length)
            return std::nullopt;
        frame.text.assign(m_buffer, m_start + sizeof frame.header, frame.header.length);
        m_start += sizeof frame.header + frame.header.length;
        if (m_start == m_buffer.size()) {
            m_buffer.clear();
            m_start = 0;
        } else if (m_start >= 64 * 1024 && m_start * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        return frame;
    }

    bool broken() const { return m_broken; }

private:
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_broken = false;
};

// Writes as much of `out` as the socket takes now, and drops that from it; false when the socket
// failed. Never raises SIGPIPE.
inline bool write_available(int fd, std::string& out)
{
    std::size_t written = 0;
    while (written < out.size()) {
        ssize_t sent = send(fd, out.data() + written, out.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            written += static_cast<std::size_t>(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return false;
    }
    out.erase(0, written);
    return true;
}

// Reads what the socket holds now, handing each piece to `take(bytes, count)`, which answers
// whether to go on; false once the peer closed, the socket failed or `take` refused a piece.
template <typename Take>
bool read_available(int fd, Take&& take)
{
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0 || !take(buffer.data(), static_cast<std::size_t>(got)))
            return false;
        if (static_cast<std::size_t>(got) < buffer.size())
            return true;
    }
}

}
