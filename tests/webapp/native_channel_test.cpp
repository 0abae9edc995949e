/*
 * Checks how frames are cut out of a byte stream and how a channel treats the connections that
 * carry calls to it over a Unix socket. The reader tests work on bytes alone; the others start a
 * channel with serve() and talk to it through Peer in the same thread, so the channel's side
 * advances as the test iterates the default GLib main context. A connection opens with the token,
 * gets one frame flagged frame_accepted, and then sends calls. Answers carry the call's id and may
 * come back in another order.
 */
#include "webapp/channel_wire.h"
#include "webapp/native_channel.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varno::webapp {
namespace {

TEST(FrameReader, ReadsFramesFedInAnyPieces)
{
    std::string bytes;
    append_frame(bytes, 7, 3, 0, R"({"cmd":"get_novels","args":{}})");
    append_frame(bytes, 8, 3, frame_answered, "");
    append_frame(bytes, 9, 4, frame_answered, "نص عربي");
    // Pieces of one byte split every header and text, while bytes.size() delivers all three frames
    // in a single feed.
    for (std::size_t piece : { std::size_t(1), std::size_t(5), std::size_t(23), bytes.size() }) {
        SCOPED_TRACE(piece);
        FrameReader reader;
        std::vector<Frame> frames;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
            // One feed may complete several frames or none, so the reader is drained before the
            // next piece.
            while (auto frame = reader.next())
                frames.push_back(std::move(*frame));
        }
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].header.id, 7u);
        EXPECT_EQ(frames[0].header.page, 3u);
        EXPECT_EQ(frames[0].text, R"({"cmd":"get_novels","args":{}})");
        EXPECT_EQ(frames[1].header.flags, frame_answered);
        EXPECT_EQ(frames[1].text, "");
        EXPECT_EQ(frames[2].header.page, 4u);
        EXPECT_EQ(frames[2].text, "نص عربي");
        EXPECT_FALSE(reader.broken());
    }
}

TEST(FrameReader, RefusesAFrameBeyondTheLimit)
{
    FrameHeader const header { .id = 1, .page = 1, .length = frame_text_limit + 1, .flags = 0 };
    FrameReader reader;
    // Only the header is fed: the refusal has to come from the stated length, before any text
    // arrives. An empty next() could also mean that bytes are still awaited, and broken() tells
    // the two apart.
    reader.feed(reinterpret_cast<char const*>(&header), sizeof header);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
}

// A web process's end of the channel, driven by the test while the main loop serves the other.
class Peer {
public:
    explicit Peer(std::string const& address)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un name {};
        name.sun_family = AF_UNIX;
        // The name goes in from index 1, behind the zero byte left by the initialiser, which puts
        // it in Linux's abstract namespace with no file on disk.
        std::copy(address.begin(), address.end(), name.sun_path + 1);
        // An abstract name ends where the length says, not at a terminator, so the unused tail of
        // sun_path must stay out. A 20-character address gives the offset of sun_path plus 21.
        auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
        connected = connect(m_fd, reinterpret_cast<sockaddr*>(&name), length) == 0;
    }
    ~Peer() { close(m_fd); }

    // Both ends share one thread, so a blocking send on a full socket would wait forever. When
    // nothing is taken, a turn of the main loop lets the channel read and make room.
    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the test program.
            ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0)
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            else
                g_main_context_iteration(nullptr, FALSE);
        }
    }

    // Reads what has arrived; false once the other end has closed.
    bool read()
    {
        char buffer[65536];
        for (;;) {
            // Zero means the other end closed; a negative result, as from an empty non-blocking
            // socket, counts as still open.
            ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got > 0)
                m_reader.feed(buffer, static_cast<std::size_t>(got));
            else
                return got < 0;
        }
    }

    // Serves the main loop until `count` frames have arrived, or the other end closed, or 5 s.
    std::vector<Frame> frames(std::size_t count)
    {
        std::vector<Frame> frames;
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The result can hold fewer frames than asked for after a timeout or a close, and more
        // when several arrive together, so callers check the size.
        while (frames.size() < count && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            // The closed state is acted on only after the reader is drained, so frames that
            // arrived just before the close are still returned.
            bool const open = read();
            while (auto frame = m_reader.next())
                frames.push_back(std::move(*frame));
            if (!open)
                break;
        }
        return frames;
    }

    // Whether the other end closes the connection within 5 s.
    bool closed()
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            if (!read())
                return true;
        }
        return false;
    }

    bool connected = false;

private:
    int m_fd = -1;
    FrameReader m_reader;
};

struct Call {
    std::uint64_t page;
    std::string text;
};

// The handler pushes to both vectors together, so answers[i] belongs to calls[i]. Answers are kept
// so that a test can send them late, in another order or not at all.
struct Served {
    std::unique_ptr<NativeChannel> channel;
    std::vector<Call> calls;
    std::vector<ChannelAnswer> answers;
};

std::unique_ptr<Served> serve()
{
    // The handler keeps a raw pointer to this object, which stays valid when the unique_ptr is
    // moved because the object itself does not move.
    auto served = std::make_unique<Served>();
    served->channel = NativeChannel::listen([s = served.get()](std::uint64_t page, std::string text, ChannelAnswer answer) {
        // Throws before anything is recorded, so a failed call leaves no entry in calls or
        // answers.
        if (text == "throw")
            throw std::runtime_error("the call failed");
        s->calls.push_back({ page, std::move(text) });
        s->answers.push_back(std::move(answer));
    });
    return served;
}

std::string call_frame(std::uint64_t id, std::uint64_t page, std::string_view text)
{
    std::string bytes;
    append_frame(bytes, id, page, 0, text);
    return bytes;
}

TEST(NativeChannel, CarriesCallsAndTheirAnswersAfterTheToken)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    EXPECT_EQ(served->channel->token().size(), channel_token_chars);
    Peer peer(served->channel->address());
    ASSERT_TRUE(peer.connected);
    // The token and the first call in one write, the second call cut in two.
    peer.write(served->channel->token() + call_frame(1, 5, R"({"cmd":"a"})"));
    auto second = call_frame(2, 5, R"({"cmd":"b","args":{"t":"نص"}})");
    peer.write(second.substr(0, 10));
    // These turns give the channel the chance to read the first 10 bytes by themselves before the
    // rest is sent.
    for (int turn = 0; turn < 10; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    peer.write(second.substr(10));
    // The limit on turns makes a lost call fail the assertion below instead of hanging the test.
    for (int turn = 0; turn < 1000 && served->calls.size() < 2; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(served->calls.size(), 2u);
    EXPECT_EQ(served->channel->calls_read(), 2u);
    EXPECT_EQ(served->calls[0].page, 5u);
    EXPECT_EQ(served->calls[0].text, R"({"cmd":"a"})");
    EXPECT_EQ(served->calls[1].text, R"({"cmd":"b","args":{"t":"نص"}})");

    // Answered out of order, one refused; a large answer waits for the socket to take it.
    std::string const large(4 << 20, 'x');
    // Index 1 is the call with id 2. It is answered first, so its frame is expected ahead of the
    // one for id 1.
    served->answers[1].send(false, "refused");
    served->answers[0].send(true, large);
    // Three frames are the acceptance and two answers.
    auto frames = peer.frames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].header.flags, frame_accepted);   // the token was taken
    frames.erase(frames.begin());
    EXPECT_EQ(frames[0].header.id, 2u);
    EXPECT_EQ(frames[0].header.flags, 0u);
    EXPECT_EQ(frames[0].text, "refused");
    EXPECT_EQ(frames[1].header.id, 1u);
    EXPECT_EQ(frames[1].header.page, 5u);
    EXPECT_EQ(frames[1].header.flags, frame_answered);
    EXPECT_EQ(frames[1].text, large);
}

TEST(NativeChannel, ClosesAConnectionThatDoesNotOpenWithTheTokenOrSendsTooMuch)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    std::string wrong = served->channel->token();
    // Changes one character and keeps the length: a leading 'a' becomes 'b', and anything else
    // becomes 'a'.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    FrameHeader const huge { .id = 1, .page = 1, .length = frame_text_limit + 1, .flags = 0 };
    // A wrong token, a token cut to 63 characters with a frame right behind it, and a correct
    // token followed by a header whose length is one over the limit.
    std::string const cases[] = {
        wrong + call_frame(1, 1, R"({"cmd":"a"})"),
        served->channel->token().substr(0, 63) + call_frame(1, 1, R"({"cmd":"a"})"),
        served->channel->token() + std::string(reinterpret_cast<char const*>(&huge), sizeof huge),
    };
    for (auto const& bytes : cases) {
        // A new connection for each case also shows that the channel still listens after closing
        // the one before.
        Peer peer(served->channel->address());
        ASSERT_TRUE(peer.connected);
        peer.write(bytes);
        EXPECT_TRUE(peer.closed());
    }
    EXPECT_TRUE(served->calls.empty());
}

TEST(NativeChannel, DropsAnAnswerForAConnectionThatClosed)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    {
        // The inner scope closes the socket while the call is still unanswered.
        Peer peer(served->channel->address());
        peer.write(served->channel->token() + call_frame(1, 1, R"({"cmd":"a"})"));
        for (int turn = 0; turn < 1000 && served->calls.empty(); ++turn)
            g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_EQ(served->calls.size(), 1u);
    // Lets the channel notice the close before the answer is sent.
    for (int turn = 0; turn < 100; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    served->answers[0].send(true, "null");   // nobody to answer: dropped, no signal, no crash

    // The channel goes on taking connections.
    Peer peer(served->channel->address());
    // Page 1 was used by the closed connection, and this one can use it again.
    peer.write(served->channel->token() + call_frame(2, 1, R"({"cmd":"b"})"));
    for (int turn = 0; turn < 1000 && served->calls.size() < 2; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(served->calls.size(), 2u);
    served->answers[1].send(true, "null");
    auto frames = peer.frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].text, "null");
}

TEST(NativeChannel, RefusesOneFailedCallOrAnotherConnectionsPageAndGoesOn)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    Peer first(served->channel->address());
    Peer second(served->channel->address());
    first.write(served->channel->token() + call_frame(1, 7, "throw") + call_frame(2, 7, R"({"cmd":"a"})"));
    // Waits for the acceptance and the refusal of call 1, so page 7 is already taken by the first
    // connection when the second one asks for it. Call 2 gets no frame because its answer is held
    // in served.
    auto answers = first.frames(2);
    second.write(served->channel->token() + call_frame(1, 7, R"({"cmd":"b"})") + call_frame(2, 8, R"({"cmd":"c"})"));
    auto refused = second.frames(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].header.id, 1u);
    EXPECT_EQ(answers[1].header.flags, 0u);
    EXPECT_EQ(answers[1].text, "the call failed");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].header.flags, 0u);
    EXPECT_EQ(refused[1].text, "the page belongs to another connection");
    for (int turn = 0; turn < 1000 && served->calls.size() < 2; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    // The first connection's next call and the second's call for a page of its own were taken.
    ASSERT_EQ(served->calls.size(), 2u);
    EXPECT_EQ(served->calls[0].text, R"({"cmd":"a"})");
    EXPECT_EQ(served->calls[1].page, 8u);
}

TEST(NativeChannel, ReadsTheCallsWaitingWhenTheLoopHasEnded)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    Peer peer(served->channel->address());
    peer.write(served->channel->token());
    // The token has to be dealt with first, so that the call is all that is left to read.
    peer.frames(1);   // accepted
    peer.write(call_frame(1, 1, R"({"cmd":"last"})"));
    // The frame waits in the socket, since no turn of the loop has run after it was written.
    EXPECT_TRUE(served->calls.empty());
    served->channel->read_waiting_calls();   // no turn of the loop
    ASSERT_EQ(served->calls.size(), 1u);
    EXPECT_EQ(served->calls[0].text, R"({"cmd":"last"})");
}

TEST(NativeChannel, ClosesAConnectionThatKeepsItsTokenBack)
{
    auto served = serve();
    ASSERT_TRUE(served->channel);
    Peer peer(served->channel->address());
    // Ten characters are sent and the rest never follows, so the channel itself has to end the
    // connection.
    peer.write(served->channel->token().substr(0, 10));
    auto const started = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
        // With no event to dispatch, a sleep of 1 ms keeps the wait from spinning the processor.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
        closed = !peer.read();
    }
    EXPECT_TRUE(closed);
}

}
}
