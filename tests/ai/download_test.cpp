/*
 * Runs download_model against a scripted loopback server and checks three things: the returned
 * code (nullopt on success), the files left behind and the progress events. Bytes collect in a
 * partial file, which takes the model's final name only once the download is complete, and a later
 * call resumes from that file's size with a Range header. Tests that pause or cancel do so from a
 * second thread through the global download_control, and they first wait for a progress event,
 * because a value stored before the start is ignored.
 */
#include "ai/model_path.h"
#include "commands/model_download.h"
#include "common/temp_data_home.h"
#include "http_server.h"
#include "recording_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace varno;
using namespace varno::testing;
using nlohmann::json;

namespace {

// The body starts with the marker a finished file needs to be accepted; the "not a model file"
// case puts other bytes in front of it. The fixed seed gives the same bytes on each run, and their
// irregular pattern makes a piece written at the wrong offset show up in a comparison.
std::string model_body(std::size_t size)
{
    std::string body = "GGUF";
    std::mt19937 random(7);
    while (body.size() < size)
        body += static_cast<char>(random());
    return body;
}

std::optional<std::size_t> requested_offset(std::string const& head)
{
    auto at = head.find("Range: bytes=");
    if (at == std::string::npos)
        return std::nullopt;
    // Skips the 13 characters of the header text; stoull then stops at the dash, so "Range:
    // bytes=100000-" gives 100000.
    return std::stoull(head.substr(at + 13));
}

// The last position in Content-Range is inclusive, hence the minus one: 300,000 bytes from 100,000
// give a length of 200000 and "bytes 100000-299999/300000".
ScriptedServer::Response partial_content(std::string const& body, std::size_t from)
{
    return { "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(body.size() - from)
            + "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/"
            + std::to_string(body.size()),
        body.substr(from) };
}

// A missing file reads as an empty string, so the tests check existence separately.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

class Download : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(ai::models_dir()); }

    std::optional<std::string> download(ScriptedServer& server, std::chrono::seconds stall = std::chrono::seconds(60))
    {
        return download_model(m_app, { .url = server.base_url() + "/orvak/qwen2.5-3b-instruct-q4_k_m.gguf", .stall_limit = stall });
    }

    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // download looks for them.
    void write_partial(std::string const& bytes) { std::ofstream(partial_download_path(), std::ios::binary) << bytes; }

    // Parses each recorded event whatever its name, so an event without numeric "downloaded" and
    // "total" values makes this throw.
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
    EXPECT_EQ(events.front(), std::make_pair(std::uint64_t { 0 }, std::uint64_t { 5'000'000 }));
    EXPECT_EQ(events.back(), std::make_pair(std::uint64_t { 5'000'000 }, std::uint64_t { 5'000'000 }));
    // The last event is left out because it reports the remainder, however small: 0, 2,000,000,
    // 4,000,000 and 5,000,000 would pass, although the final step is only 1,000,000.
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_GT(events[i].first - events[i - 1].first, 1'999'999u);
}

TEST_F(Download, ServerAnswers)
{
    auto body = model_body(300'000);
    std::size_t const have = 100'000;
    struct Case {
        char const* label;
        std::optional<std::string> partial;
        std::function<ScriptedServer::Response(std::string const&)> script;
        std::optional<std::string> result;
        std::optional<std::string> partial_after; // nullopt: no partial file afterwards
        bool placed;
        // Compared only when the total is not zero; { 0, 0 } marks the cases whose events are not
        // checked.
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
              // The server's size of 300,000 differs from the 100,000 bytes held, so the partial
              // file cannot be completed and is deleted.
              return ScriptedServer::Response { "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */300000\r\nContent-Length: 0", "" }; },
            "http_416", std::nullopt, false, { 0, 0 } },
        { "416 of a complete file", body, [&](std::string const&) {
              // Here the partial file already has all 300,000 bytes, so the same answer means
              // there is nothing left to fetch and the file is moved into place.
              return ScriptedServer::Response { "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */300000\r\nContent-Length: 0", "" }; },
            std::nullopt, std::nullopt, true, { body.size(), body.size() } },
        { "404 keeps the partial file", body.substr(0, have), [&](std::string const&) {
              return ScriptedServer::Response { "HTTP/1.1 404 Not Found\r\nContent-Length: 3", "no!" }; },
            "http_404", body.substr(0, have), false, { 0, 0 } },
        { "dropped half-way", std::nullopt, [&](std::string const&) {
              // The head still promises 300,000 bytes while the connection closes after 150,000;
              // what arrived is kept for a later resume.
              auto response = ScriptedServer::full(body);
              response.drop_after = 150'000;
              return response; },
            "download_interrupted", body.substr(0, 150'000), false, { 0, body.size() } },
        { "206 from another offset", body.substr(0, have), [&](std::string const&) { return partial_content(body, 5); },
            "download_interrupted", body.substr(0, have), false, { 0, 0 } },
        { "not a model file", std::nullopt, [&](std::string const&) { return ScriptedServer::full("<html>" + body); },
            "download_interrupted", "<html>" + body, false, { 0, body.size() + 6 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // Events and files from the previous case would otherwise pass for results of this one.
        m_app->clear();
        std::error_code ignored;
        std::filesystem::remove(target(), ignored);
        std::filesystem::remove(partial_download_path(), ignored);
        if (c.partial)
            write_partial(*c.partial);
        ScriptedServer server(c.script);
        EXPECT_EQ(download(server), c.result);
        // The offset asked for is the partial file's size, even when that file is complete;
        // without a partial file no range is sent.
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

TEST_F(Download, PauseThenResumeGivesTheSameFile)
{
    auto body = model_body(400'000);
    ScriptedServer server([&](std::string const& head) {
        auto response = partial_content(body, requested_offset(head).value_or(0));
        if (!requested_offset(head))
            response = ScriptedServer::full(body);
        // 400,000 bytes in pieces of 2048 make 196 pieces with 5 ms after each, which leaves the
        // other thread time to act mid-body.
        response.drip = 2048;
        response.pause = std::chrono::milliseconds(5);
        return response;
    });
    download_control.store(1); // a pause before the start has no effect
    std::thread pauser([&] {
        m_app->wait_for("model-download-progress", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the body takes a second or more
        download_control.store(1);
    });
    EXPECT_EQ(download(server), std::optional<std::string>("paused"));
    pauser.join();
    auto kept = std::filesystem::file_size(partial_download_path());
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());
    // The total is the built-in expected size, not the 400,000 bytes this server announced.
    EXPECT_EQ(partial_progress(), (json { { "downloaded", kept }, { "total", EXPECTED_MODEL_SIZE } }));
    EXPECT_EQ(read_file(partial_download_path()), body.substr(0, kept));

    // download_control may still hold the pause from the first run; this call has to start
    // regardless.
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
    EXPECT_EQ(partial_progress()["downloaded"], 0);
    // Returns false because the cancel has already removed the file.
    EXPECT_FALSE(discard_partial());
}

TEST_F(Download, StalledAndUnreachableServers)
{
    auto body = model_body(100'000);
    ScriptedServer staller([&](std::string const&) {
        auto response = ScriptedServer::full(body);
        response.drop_after = 1000;
        // The silence outlasts the one-second stall limit passed below, so the client gives up
        // before the server closes the connection.
        response.stall = std::chrono::seconds(3);
        return response;
    });
    EXPECT_EQ(download(staller, std::chrono::seconds(1)), std::optional<std::string>("download_interrupted"));
    EXPECT_EQ(std::filesystem::file_size(partial_download_path()), 1000u);
    EXPECT_TRUE(discard_partial());
    EXPECT_FALSE(discard_partial());

    int port;
    {
        // Borrows a free port from the system; leaving the block closes the listener, so the next
        // connection there is refused.
        ScriptedServer closed([](std::string const&) { return ScriptedServer::Response {}; });
        // Searches from the end because "http:" contains a colon too.
        port = std::stoi(closed.base_url().substr(closed.base_url().rfind(':') + 1));
    }
    auto result = download_model(m_app, { .url = "http://127.0.0.1:" + std::to_string(port) + "/orvak/x" });
    EXPECT_EQ(result, std::optional<std::string>("no_internet"));
}
