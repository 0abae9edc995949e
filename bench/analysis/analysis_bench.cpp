// The analysis commands through dispatch_command on a novel of 150,000 words of generated
// Arabic prose (half of its vocabulary with vowel marks) in 40 chapters, each against the floor
// of any analysis of the same text: reading and deciphering its paragraphs. The ratio says how
// many such reads an analysis costs. Each figure is the median of interleaved rounds after one
// warm-up run of each side (bench/bench.h); the ratio is the median of the rounds'.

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

constexpr int chapter_count = 40;
constexpr int paragraphs_per_chapter = 50;
constexpr int words_per_paragraph = 75;   // 40 × 50 × 75 = 150,000 words

constexpr int rounds = 7;

// An analysis against its floor, in interleaved rounds; milliseconds.
void compare(char const* label, std::function<void()> const& analysis, std::function<void()> const& floor)
{
    auto const pair = bench::compare(rounds, [&] { return bench::time_ms(analysis); }, [&] { return bench::time_ms(floor); });
    std::printf("%-40s %10.1f %10.1f %8.2f\n", label, pair.ours, pair.theirs, pair.ratio);
}

// One dispatched call; exits when it is rejected or answers success false.
std::string dispatch(CommandState const& state, std::string const& name, std::string const& args)
{
    // The analyses answer from a pool thread: wait for the answer.
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto arrived = reply->get_future();
    CommandCall call { .name = name, .args = parse_command_args(args), .bytes_payload = false,
        .responder = CommandResponder(name, [reply](CommandReply answer) { reply->set_value(std::move(answer)); }) };
    bool const handled = main::dispatch_command(std::move(call), state);
    CommandReply answer = handled ? arrived.get() : CommandReply::reject("not handled");
    if (!answer.resolved || !answer.text.starts_with("{\"success\":true")) {
        std::fprintf(stderr, "%s failed: %.200s\n", name.c_str(), answer.text.c_str());
        std::exit(1);
    }
    return answer.text;
}

}

int main()
{
    bench::ScratchFolder folder("varno-bench-analysis");
    auto opened = db::open_novels_db_at(folder.path() / "novels.db");
    if (!opened) {
        std::fprintf(stderr, "open failed: %s\n", opened.error().what.c_str());
        return 1;
    }
    auto novels_db = std::make_shared<db::NovelsDb>(std::move(*opened));
    CommandState state;
    state.manage(novels_db);

    auto setup_start = Clock::now();
    auto novel = db::insert_novel(*novels_db, "bench", "user", "ar");
    if (!novel)
        return 1;
    bench::Prose prose(bench::Prose::Options { .seed = 11, .english_share = 0.02, .marked_share = 0.5 });
    std::int64_t first_chapter = 0;
    std::string all_text;
    (void)db::execute(novels_db->connection(), "BEGIN");
    for (int c = 1; c <= chapter_count; ++c) {
        auto chapter = db::insert_chapter(*novels_db, novel->id, c, c % 4 ? "فصل " + std::to_string(c) : "");
        if (!chapter)
            return 1;
        if (c == 1)
            first_chapter = chapter->id;
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            auto const text = prose.paragraph(words_per_paragraph);
            all_text += text + "\n";
            if (!db::insert_paragraph(*novels_db, chapter->id, p, text))
                return 1;
        }
    }
    (void)db::execute(novels_db->connection(), "COMMIT");
    std::printf("setup: %d chapters x %d paragraphs of %d words (%.1f MB of text, deflates %.1f:1) in %.1f s\n",
        chapter_count, paragraphs_per_chapter, words_per_paragraph, static_cast<double>(all_text.size()) / 1e6,
        bench::deflate_ratio(all_text), std::chrono::duration<double>(Clock::now() - setup_start).count());

    std::string novel_args = "{\"novelId\":" + std::to_string(novel->id) + "}";
    std::string chapter_args = "{\"chapterId\":" + std::to_string(first_chapter) + "}";

    auto const read_novel = [&] { (void)db::list_novel_paragraphs(*novels_db, novel->id); };
    auto const read_chapter = [&] { (void)db::list_chapter_paragraph_texts(*novels_db, first_chapter); };
    std::printf("ms, medians of %d interleaved rounds; floor: reading and deciphering the paragraphs analysed\n", rounds);
    std::printf("%-40s %10s %10s %8s\n", "command (dispatched)", "analysis", "floor", "ratio");
    for (auto const* name : { "analyze_novel", "get_novel_style", "get_novel_pacing", "get_chapters_language",
             "get_paragraphs_language" })
        compare(name, [&] { dispatch(state, name, novel_args); }, read_novel);
    compare("analyze_chapter (3,750 words)", [&] { dispatch(state, "analyze_chapter", chapter_args); }, read_chapter);
    std::printf("analyze_novel answer: %zu bytes\n", dispatch(state, "analyze_novel", novel_args).size());

    novels_db.reset();
    state = CommandState();
    return 0;
}
