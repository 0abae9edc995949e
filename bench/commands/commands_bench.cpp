// Per-call time of data commands through dispatch_command (JSON text in, the answer's JSON text
// out) against the same body called directly with its answer written as JSON, on a novel of
// 100 chapters x 200 paragraphs of 80 words of generated prose. Both sides do the same database
// work; the ratio is what the dispatcher adds (decoding the arguments, the pool's hop for a long
// command, the reply). Each figure is the median of interleaved rounds of a batch of calls per
// side, after one warm-up batch of each (bench/bench.h); the ratio is the median of the rounds'.

#include "bench.h"

#include "db/chapters.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/statement.h"
#include "main/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varno;
using bench::Clock;

constexpr int chapter_count = 100;
constexpr int paragraphs_per_chapter = 200;
constexpr int words_per_paragraph = 80;

constexpr int rounds = 15;

// A pair of sides that each make `calls` calls a round; prints microseconds per call.
void compare(char const* label, int calls, std::function<void()> const& dispatched, std::function<void()> const& body)
{
    auto per_call = [calls](std::function<void()> const& call) {
        return [calls, &call] {
            return bench::time_ms([&] {
                for (int i = 0; i < calls; ++i)
                    call();
            }) * 1000 / calls;
        };
    };
    auto const pair = bench::compare(rounds, per_call(dispatched), per_call(body));
    std::printf("%-44s %5d calls  %10.1f %10.1f %7.2f\n", label, calls, pair.ours, pair.theirs, pair.ratio);
}

// One dispatched call and its answer, which a long command sends from its pool thread; aborts
// on a rejection so a broken row shows.
std::string dispatch(CommandState const& state, std::string const& name, std::string const& args)
{
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto arrived = reply->get_future();
    CommandCall call { .name = name, .args = parse_command_args(args), .bytes_payload = false,
        .responder = CommandResponder(name, [reply](CommandReply answer) { reply->set_value(std::move(answer)); }) };
    bool const handled = main::dispatch_command(std::move(call), state);
    CommandReply answer = handled ? arrived.get() : CommandReply::reject("not handled");
    if (!answer.resolved) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), answer.text.c_str());
        std::exit(1);
    }
    return answer.text;
}

}

int main()
{
    bench::ScratchFolder folder("varno-bench-commands");
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);

    auto novels = db::open_novels_db();
    auto chat = db::open_chat_db();
    if (!novels || !chat) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    auto novels_db = std::make_shared<db::NovelsDb>(std::move(*novels));
    CommandState state;
    state.manage(novels_db);
    state.manage(std::make_shared<db::ChatDb>(std::move(*chat)));

    auto setup_start = Clock::now();
    auto novel = db::insert_novel(*novels_db, "bench", "novel", "ar");
    if (!novel)
        return 1;
    bench::Prose prose(bench::Prose::Options { .seed = 7 });
    std::int64_t first_chapter = 0, first_paragraph = 0;
    std::string all_text;
    (void)db::execute(novels_db->connection(), "BEGIN");
    for (int c = 1; c <= chapter_count; ++c) {
        auto chapter = db::insert_chapter(*novels_db, novel->id, c, "فصل " + std::to_string(c));
        if (!chapter)
            return 1;
        if (c == 1)
            first_chapter = chapter->id;
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            std::string const text = prose.paragraph(words_per_paragraph);
            all_text += text + "\n";
            auto paragraph = db::insert_paragraph(*novels_db, chapter->id, p, text);
            if (!paragraph)
                return 1;
            if (c == 1 && p == 1)
                first_paragraph = paragraph->id;
        }
    }
    (void)db::execute(novels_db->connection(), "COMMIT");
    std::printf("setup: %d chapters x %d paragraphs of %d words (%.1f MB, deflates %.1f:1) in %.1f s\n", chapter_count,
        paragraphs_per_chapter, words_per_paragraph, static_cast<double>(all_text.size()) / 1e6,
        bench::deflate_ratio(all_text), std::chrono::duration<double>(Clock::now() - setup_start).count());

    std::string chapter_args = "{\"chapterId\":" + std::to_string(first_chapter) + "}";
    std::string novel_args = "{\"novelId\":" + std::to_string(novel->id) + "}";
    std::size_t answer_bytes = dispatch(state, "get_paragraphs", chapter_args).size();
    std::printf("get_paragraphs answer: %zu bytes\n", answer_bytes);

    std::printf("us per call, medians of %d interleaved rounds; ratio: dispatched / body\n", rounds);
    std::printf("%-44s %11s  %10s %10s %7s\n", "command", "", "dispatched", "body", "ratio");
    compare("get_paragraphs (200 paragraphs)", 100, [&] { dispatch(state, "get_paragraphs", chapter_args); },
        [&] { (void)main::response_to_json(db::get_paragraphs(*novels_db, first_chapter)); });

    // Each call changes the text: the two sides take turns through the same two texts.
    std::vector<std::string> const texts { prose.paragraph(words_per_paragraph), prose.paragraph(words_per_paragraph) };
    std::vector<std::string> update_args;
    for (auto const& text : texts)
        update_args.push_back(nlohmann::json { { "paragraphId", first_paragraph }, { "newText", text } }.dump());
    std::size_t turn = 0;
    compare("update_paragraph (the text changes)", 100, [&] { dispatch(state, "update_paragraph", update_args[turn++ % 2]); },
        [&] {
            (void)main::response_to_json(CommandResponse::flag(db::update_paragraph(*novels_db, first_paragraph, texts[turn++ % 2])));
        });

    compare("get_chapters (100 x 200 paragraphs)", 10, [&] { dispatch(state, "get_chapters", novel_args); },
        [&] { (void)main::response_to_json(db::get_chapters(*novels_db, novel->id)); });

    novels_db.reset();
    state = CommandState();
    return 0;
}
