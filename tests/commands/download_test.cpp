/*
 * Runs the model downloader against scripted HTTP servers and checks what is left on disk, which
 * progress was reported and which error text comes back. The fixture owns a temporary data home
 * and an app that records events; a test builds a model body, starts a server whose callback
 * answers from the request head, and calls download(). Tests that stop a transfer do so from a
 * second thread through the shared download_control, after waiting for a sign that the call is
 * running. The last test needs no server and reads the header layout, which tells a complete body
 * from a short one.
 */
#include "ai/model_path.h"
#include "commands/gguf_layout.h"
#include "commands/model_download.h"
#include "common/temp_data_home.h"
#include "ai/http_server.h"
#include "common/tiny_gguf.h"
#include "ai/recording_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace varno;
using namespace varno::commands;
using namespace varno::testing;
using nlohmann::json;

namespace {

// A GGUF file of about `size` bytes: one F32 tensor after a header that sets the alignment.
std::string model_body(std::size_t size)
{
    // The fields up to the tensor offset take 90 bytes and are padded to 96, so a size above 96
    // that is a multiple of 4 is met exactly: 300'000 gives 74'976 floats, and 96 + 299'904 is
    // 300'000 again. The 416 cases rely on this, as they spell out 300000 in a header.
    std::string body = "GGUF";
    // Appends the value's bytes in the machine's own order, which is the file's order on a
    // little-endian host. The width comes from the argument's type, hence the explicit casts in
    // the calls.
    auto put = [&](auto value) { body.append(reinterpret_cast<char const*>(&value), sizeof value); };
    auto put_string = [&](std::string const& text) {
        put(std::uint64_t(text.size()));
        body += text;
    };
    std::uint64_t const floats = size > 96 ? (size - 96) / 4 : 1;
    put(std::uint32_t(3));             // version
    put(std::uint64_t(1));             // tensors
    put(std::uint64_t(1));             // key-value pairs
    put_string("general.alignment");
    put(std::uint32_t(4));             // uint32
    put(std::uint32_t(32));
    put_string("t");
    put(std::uint32_t(1));             // dimensions
    put(floats);
    put(std::uint32_t(0));             // F32
    put(std::uint64_t(0));             // offset in the data section
    // The data section has to start at a multiple of the alignment written above: 90 becomes 121 /
    // 32 * 32 = 96.
    body.resize((body.size() + 31) / 32 * 32, '\0');
    // The fixed seed gives the same body on each run. Varied bytes also make a piece appended at
    // the wrong offset show up when files are compared.
    std::mt19937 random(7);
    for (std::uint64_t i = 0; i < floats * 4; ++i)
        body += static_cast<char>(random());
    return body;
}

// Finds where a request wants to start; nullopt means that it asked for the whole file. The 13
// skips "Range: bytes=", and stoull stops at the first character that is no digit, so "Range:
// bytes=100000-" gives 100000.
std::optional<std::size_t> requested_offset(std::string const& head)
{
    auto at = head.find("Range: bytes=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoull(head.substr(at + 13));
}

// Answers with the bytes from `from` to the end. The last position in the range is inclusive: from
// 100'000 of 300'000 the length is 200'000 and the range reads 100000-299999/300000. `from` must
// not exceed the body's size, or substr throws.
ScriptedServer::Response partial_content(std::string const& body, std::size_t from)
{
    return { "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size() - from)
            + "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/"
            + std::to_string(body.size()),
        body.substr(from) };
}

// A file that can't be opened reads as an empty string, so existence has to be checked separately.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

class Download : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so m_home is already in place when models_dir()
    // is asked for its path.
    void SetUp() override { std::filesystem::create_directories(ai::models_dir()); }

    // The text the call rejects with; nullopt when the file is in place.
    std::optional<std::string> download(ScriptedServer& server, std::chrono::seconds stall = std::chrono::seconds(60))
    {
        auto downloaded = download_model(m_app, { .url = server.base_url() + "/orvak/qwen2.5-3b-instruct-q4_k_m.gguf", .stall_limit = stall });
        if (downloaded)
            return std::nullopt;
        return download_error_text(downloaded.error());
    }

    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a download opens the file. An earlier partial file is replaced, not extended.
    void write_partial(std::string const& bytes) { std::ofstream(partial_download_path(), std::ios::binary) << bytes; }

    // Returns downloaded and total of the recorded events in order, without looking at the event
    // names. Events pile up across downloads, so a test that checks a second one calls
    // m_app->clear() first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress() const
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
        for (auto const& event : m_app->events()) {
            auto payload = json::parse(event.payload);
            events.emplace_back(payload["downloaded"].get<std::uint64_t>(), payload["total"].get<std::uint64_t>());
        }
        return events;
    }

    std::filesystem::path target() const { return ai::models_dir() / default_model_file_name; }

    TempDataHome m_home;
    std::shared_ptr<RecordingApp> m_app { std::make_shared<RecordingApp>() };
};

}

TEST_F(Download, FreshDownloadReportsAndMovesIntoPlace)
{
    auto body = model_body(5'000'000);
    std::uint64_t const size = body.size();
    ScriptedServer server([&](std::string const&) { return ScriptedServer::full(body); });
    EXPECT_EQ(download(server), std::nullopt);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requested_offset(requests[0]));
    EXPECT_NE(requests[0].find("User-Agent: VarnoNovels/1.0.0"), std::string::npos);
    EXPECT_EQ(read_file(target()), body);
    EXPECT_FALSE(std::filesystem::exists(partial_download_path()));
    auto events = progress();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(std::uint64_t { 0 }, size));
    EXPECT_EQ(events.back(), std::make_pair(size, size));
    // The last event is left out, since it reports the end of the file however close the one
    // before it was. The others must lie at least 2'000'000 bytes apart.
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_GT(events[i].first - events[i - 1].first, 1'999'999u);

    // Without a length the first event guesses; once the file's header has arrived, the total
    // is the size its layout gives.
    m_app->clear();
    // Without this, the comparison at the end could pass on the file that the first download put
    // there.
    std::filesystem::remove(target());
    ScriptedServer unannounced([&](std::string const&) { return ScriptedServer::Response { "HTTP/1.1 200 OK", body }; });
    EXPECT_EQ(download(unannounced), std::nullopt);
    events = progress();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(std::uint64_t { 0 }, EXPECTED_MODEL_SIZE));
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].second, size);
    EXPECT_EQ(read_file(target()), body);
}

TEST_F(Download, ServerAnswers)
{
    auto body = model_body(300'000);
    std::size_t const have = 100'000;
    struct Case {
        char const* label;
        // Written before the call; its size is also the offset that the request must ask for. With
        // nullopt the request must carry no range.
        std::optional<std::string> partial;
        std::function<ScriptedServer::Response(std::string const&)> script;
        std::optional<std::string> result;
        std::optional<std::string> partial_after; // nullopt: no partial file afterwards
        bool placed;
        // Compared only when the total is not zero, so { 0, 0 } means that the case doesn't check
        // its first event.
        std::pair<std::uint64_t, std::uint64_t> first_event;
    };
    Case const cases[] = {
        { "resumed with 206", body.substr(0, have), [&](std::string const& head) {
              return partial_content(body, requested_offset(head).value_or(0)); },
            std::nullopt, std::nullopt, true, { have, body.size() } },
        { "200 to a range request starts again", body.substr(0, have),
            [&](std::string const&) { return ScriptedServer::full(body); }, std::nullopt, std::nullopt, true, { 0, body.size() } },
        { "no length", std::nullopt, [&](std::string const&) { return ScriptedServer::Response { "HTTP/1.1 200 OK", body }; },
            std::nullopt, std::nullopt, true, { 0, EXPECTED_MODEL_SIZE } },
        { "416 of another size", body.substr(0, have), [&](std::string const&) {
              // The server says that the file has 300'000 bytes while the partial one has 100'000,
              // so it is not the complete file: it is dropped and the status reported. In the next
              // case the partial file is 300'000 bytes long, and the same answer means that
              // nothing is left to fetch.
              return ScriptedServer::Response { "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */300000\r\nContent-Length: 0", "" }; },
            "http_416", std::nullopt, false, { 0, 0 } },
        { "416 of a complete file", body, [&](std::string const&) {
              return ScriptedServer::Response { "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */300000\r\nContent-Length: 0", "" }; },
            std::nullopt, std::nullopt, true, { body.size(), body.size() } },
        { "404 keeps the partial file", body.substr(0, have), [&](std::string const&) {
              return ScriptedServer::Response { "HTTP/1.1 404 Not Found\r\nContent-Length: 3", "no!" }; },
            "http_404", body.substr(0, have), false, { 0, 0 } },
        { "dropped half-way", std::nullopt, [&](std::string const&) {
              auto response = ScriptedServer::full(body);
              // The headers promise 300'000 bytes, so the client can tell from the length alone
              // that half is missing.
              response.drop_after = 150'000;
              return response; },
            "download_interrupted", body.substr(0, 150'000), false, { 0, body.size() } },
        { "206 from another offset", body.substr(0, have), [&](std::string const&) { return partial_content(body, 5); },
            "download_interrupted", body.substr(0, have), false, { 0, 0 } },
        // Short bodies are never installed; they stay for the next download to resume.
        { "cut short without a length", std::nullopt, [&](std::string const&) {
              // With no length, a closed connection looks like a normal end. The header's layout,
              // which gives 300'000 bytes, is what shows that half is missing.
              return ScriptedServer::Response { "HTTP/1.1 200 OK", body.substr(0, 150'000) }; },
            "download_interrupted", body.substr(0, 150'000), false, { 0, EXPECTED_MODEL_SIZE } },
        { "a length of half the real size", std::nullopt, [&](std::string const&) {
              return ScriptedServer::full(body.substr(0, 150'000)); },
            "download_interrupted", body.substr(0, 150'000), false, { 0, 150'000 } },
        { "cut inside the header", std::nullopt, [&](std::string const&) {
              // Byte 40 falls inside the key "general.alignment", which spans bytes 32 to 48, so
              // there is no layout to compare with yet. This counts as cut short, not as invalid.
              return ScriptedServer::Response { "HTTP/1.1 200 OK", body.substr(0, 40) }; },
            "download_interrupted", body.substr(0, 40), false, { 0, EXPECTED_MODEL_SIZE } },
        // A body that fails the checks is removed, so nothing is ever appended to it.
        { "not a model file", std::nullopt, [&](std::string const&) { return ScriptedServer::full("<html>" + body); },
            "download_invalid", std::nullopt, false, { 0, body.size() + 6 } },
        { "a header of an unknown version", std::nullopt, [&](std::string const&) {
              // Byte 4 is the low byte of the version, so 3 turns into 99 while the length stays
              // the same.
              return ScriptedServer::full(body.substr(0, 4) + '\x63' + body.substr(5)); },
            "download_invalid", std::nullopt, false, { 0, body.size() } },
        { "longer than its layout", std::nullopt, [&](std::string const&) {
              // An excess of 100 bytes is more than the alignment of 32, so it can't pass for
              // padding at the end.
              return ScriptedServer::full(body + std::string(100, 'x')); },
            "download_invalid", std::nullopt, false, { 0, body.size() + 100 } },
        { "resumed onto a partial file that is no model", std::string("<html>") + std::string(99'994, 'x'),
            [&](std::string const& head) { return partial_content(body, requested_offset(head).value_or(0)); },
            "download_invalid", std::nullopt, false, { 0, 0 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        m_app->clear();
        std::error_code ignored;
        std::filesystem::remove(target(), ignored);
        std::filesystem::remove(partial_download_path(), ignored);
        if (c.partial)
            write_partial(*c.partial);
        ScriptedServer server(c.script);
        EXPECT_EQ(download(server), c.result);
        // The bytes that arrive are appended to the partial file, so the range has to start
        // exactly at its size.
        EXPECT_EQ(requested_offset(server.requests().at(0)), c.partial ? std::optional<std::size_t>(c.partial->size()) : std::nullopt);
        EXPECT_EQ(std::filesystem::exists(partial_download_path()), c.partial_after.has_value());
        if (c.partial_after) {
            EXPECT_EQ(read_file(partial_download_path()), *c.partial_after);
        }
        EXPECT_EQ(std::filesystem::exists(target()), c.placed);
        if (c.placed) {
            EXPECT_EQ(read_file(target()), body);
            EXPECT_EQ(progress().back().first, progress().back().second);
        }
        if (c.first_event.second) {
            ASSERT_FALSE(progress().empty());
            EXPECT_EQ(progress().front(), c.first_event);
        }
    }
}

TEST_F(Download, ABodyLongerThanItsLayoutIsCutOffAndRemoved)
{
    auto const model = model_body(300'000);
    // The 32 MiB of excess are far more than the model itself, so a client that stops at the
    // model's end differs clearly from one that reads everything.
    auto const body = model + std::string(32 << 20, 'x');
    std::size_t const have = 100'000;
    struct Case {
        char const* label;
        std::optional<std::string> partial;
        std::function<ScriptedServer::Response(std::string const&)> script;
    };
    Case const cases[] = {
        { "announced", std::nullopt, [&](std::string const&) { return ScriptedServer::full(body); } },
        { "unannounced", std::nullopt, [&](std::string const&) { return ScriptedServer::Response { "HTTP/1.1 200 OK", body }; } },
        { "resumed", model.substr(0, have), [&](std::string const& head) {
              return partial_content(body, requested_offset(head).value_or(0)); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ignored;
        std::filesystem::remove(partial_download_path(), ignored);
        if (c.partial)
            write_partial(*c.partial);
        ScriptedServer server([&](std::string const& head) {
            auto response = c.script(head);
            response.drip = 64 << 10;
            return response;
        });
        EXPECT_EQ(download(server), std::optional<std::string>("download_invalid"));
        EXPECT_FALSE(std::filesystem::exists(partial_download_path()));
        EXPECT_FALSE(std::filesystem::exists(target()));
        // The client hung up near the model's end: most of the excess never left the server.
        auto sent = server.body_sent();
        // The list stays empty until the server is done with the connection. The loop gives it
        // 60'000 waits of 1 ms, a minute or more, before the check below fails.
        for (int waited = 0; sent.empty() && waited < 60'000; ++waited) { // the server sees the hang-up
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sent = server.body_sent();
        }
        ASSERT_EQ(sent.size(), 1u);
        // At least 16 of the 32 MiB of excess must remain unsent. A resumed answer starts after
        // the first 100'000 bytes, so these come off the limit too.
        EXPECT_LT(sent[0], body.size() - (c.partial ? have : 0) - (16 << 20));
    }
}

TEST_F(Download, PauseThenResumeGivesTheSameFile)
{
    auto body = model_body(400'000);
    ScriptedServer server([&](std::string const& head) {
        auto response = partial_content(body, requested_offset(head).value_or(0));
        // A request without a range gets a plain 200, so the first call sees a fresh download and
        // the second a continuation.
        if (!requested_offset(head))
            response = ScriptedServer::full(body);
        // 400'000 bytes make 196 pieces of at most 2048; with 5 ms for each, the body takes about
        // a second, which leaves the other thread time to step in.
        response.drip = 2048;
        response.pause = std::chrono::milliseconds(5);
        return response;
    });
    download_control.store(1); // a pause before the start has no effect
    std::thread pauser([&] {
        // The first progress event shows that the call is running. Storing the value earlier would
        // have no effect, and the download would run to its end.
        m_app->wait_for("model-download-progress", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the body takes a second or more
        download_control.store(1);
    });
    EXPECT_EQ(download(server), std::optional<std::string>("paused"));
    pauser.join();
    auto kept = std::filesystem::file_size(partial_download_path());
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());
    // The total is the built-in expected size, not the length that the server announced.
    EXPECT_EQ(partial_progress(), (json { { "downloaded", kept }, { "total", EXPECTED_MODEL_SIZE } }));
    EXPECT_EQ(read_file(partial_download_path()), body.substr(0, kept));

    EXPECT_EQ(download(server), std::nullopt);
    EXPECT_EQ(requested_offset(server.requests().back()), kept);
    EXPECT_EQ(read_file(target()), body);
}

TEST_F(Download, CancelDeletesThePartialFile)
{
    auto body = model_body(400'000);
    ScriptedServer server([&](std::string const&) {
        auto response = ScriptedServer::full(body);
        response.drip = 2048;
        response.pause = std::chrono::milliseconds(5);
        return response;
    });
    std::thread canceller([&] {
        m_app->wait_for("model-download-progress", 1);
        download_control.store(2);
    });
    EXPECT_EQ(download(server), std::optional<std::string>("cancelled"));
    canceller.join();
    EXPECT_FALSE(std::filesystem::exists(partial_download_path()));
    // After a cancel there is nothing left to count, and discard_partial() returns false because
    // it finds no file to remove.
    EXPECT_EQ(partial_progress()["downloaded"], 0);
    EXPECT_FALSE(discard_partial());
}

TEST_F(Download, PauseAndCancelBeforeTheFirstByte)
{
    auto body = model_body(100'000);
    struct Case {
        char const* label;
        std::uint8_t control;
        char const* result;
        bool partial_kept;
    };
    Case const cases[] = { { "pause", 1, "paused", true }, { "cancel", 2, "cancelled", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        write_partial(body.substr(0, 1000));
        // The server takes the request and then keeps silent far longer than the test runs.
        ScriptedServer silent([&](std::string const& head) {
            auto response = partial_content(body, requested_offset(head).value_or(0));
            response.hold = std::chrono::minutes(5);
            return response;
        });
        // The sign to wait for here is the request's arrival at the server, since no byte of the
        // body will come. The control value must not be stored before the call has begun.
        std::thread steer([&] {
            while (silent.requests().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            download_control.store(c.control);
        });
        EXPECT_EQ(download(silent), std::optional<std::string>(c.result));
        steer.join();
        EXPECT_EQ(std::filesystem::exists(partial_download_path()), c.partial_kept);
        if (c.partial_kept) {
            EXPECT_EQ(read_file(partial_download_path()), body.substr(0, 1000));
        }
        EXPECT_FALSE(std::filesystem::exists(target()));
    }
}

TEST_F(Download, StalledAndUnreachableServers)
{
    auto body = model_body(100'000);
    ScriptedServer staller([&](std::string const&) {
        auto response = ScriptedServer::full(body);
        // The server sends 1000 bytes and then goes quiet for 3 seconds, so the limit of 1 second
        // passed below runs out first. The bytes already received stay on disk.
        response.drop_after = 1000;
        response.stall = std::chrono::seconds(3);
        return response;
    });
    EXPECT_EQ(download(staller, std::chrono::seconds(1)), std::optional<std::string>("download_interrupted"));
    EXPECT_EQ(std::filesystem::file_size(partial_download_path()), 1000u);
    EXPECT_TRUE(discard_partial());
    EXPECT_FALSE(discard_partial());

    RefusingPort refusing;
    auto result = download_model(m_app, { .url = refusing.base_url() + "/orvak/x" });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, DownloadStop::NoInternet);
    EXPECT_EQ(download_error_text(result.error()), "no_internet");
}

TEST(GgufLayout, ReadsTheLengthOfFilesFromGgmlsWriter)
{
    TempDataHome home;
    auto path = home.path() / "tiny.gguf";
    ASSERT_TRUE(write_tiny_gguf(path));
    auto file = read_file(path);
    // The spans point into `file`, which must stay alive and unchanged while they are in use.
    auto bytes = [&](std::size_t count) {
        return std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(file.data()), count);
    };
    auto whole = read_gguf_layout(bytes(file.size()));
    ASSERT_TRUE(std::holds_alternative<GgufLength>(whole));
    auto length = std::get<GgufLength>(whole);
    EXPECT_TRUE(is_complete_gguf_size(length, file.size()));
    // One byte too few is refused, and so is a whole alignment step too many; padding after the
    // last tensor is shorter than one step.
    EXPECT_FALSE(is_complete_gguf_size(length, length.data_end - 1));
    EXPECT_FALSE(is_complete_gguf_size(length, length.data_end + length.alignment));

    // Every prefix asks for more until the tensor infos are all there, and then gives the same length.
    std::size_t header_end = 0;
    // Single steps through the first 4096 bytes also cut in the middle of header fields; larger
    // steps after that keep the loop short.
    for (std::size_t size = 0; size <= file.size(); size += size < 4096 ? 1 : 4096) {
        auto layout = read_gguf_layout(bytes(size));
        ASSERT_FALSE(std::holds_alternative<GgufInvalid>(layout)) << size;
        if (auto* need = std::get_if<GgufNeedMore>(&layout)) {
            // A caller that fetches the number of bytes asked for and tries again would get no
            // further if the answer were not above the size it already has.
            ASSERT_GT(need->bytes, size);
            continue;
        }
        if (!header_end)
            header_end = size;
        EXPECT_EQ(std::get<GgufLength>(layout).data_end, length.data_end) << size;
    }
    // Magic, version and the two counts take 4 + 4 + 8 + 8 = 24 bytes, and the length depends on
    // what follows them.
    EXPECT_GT(header_end, 24u);
    EXPECT_LT(header_end, length.data_end);

    struct Case {
        char const* label;
        std::size_t at;
        char value;
    };
    // Byte 4 is the low byte of the version. Byte 15 is the top byte of the 64-bit tensor count,
    // so 0x7f there makes more than 9 * 10^18 tensors. Either an invalid result or a request for
    // more bytes will do, as long as no length comes out.
    Case const damaged[] = { { "magic", 0, 'X' }, { "version", 4, 9 }, { "tensor count", 15, 0x7f } };
    for (auto const& c : damaged) {
        SCOPED_TRACE(c.label);
        auto copy = file;
        copy[c.at] = c.value;
        auto layout = read_gguf_layout({ reinterpret_cast<std::uint8_t const*>(copy.data()), copy.size() });
        EXPECT_FALSE(std::holds_alternative<GgufLength>(layout));
    }
    std::string_view const html = "<ht"; // three bytes already tell
    EXPECT_TRUE(std::holds_alternative<GgufInvalid>(
        read_gguf_layout({ reinterpret_cast<std::uint8_t const*>(html.data()), html.size() })));
}
