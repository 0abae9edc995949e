// Per-call time of data commands through dispatch_command (JSON text in, JSON text out), beside
// the same body called directly, on a novel of 100 chapters x 200 paragraphs of ~80 words.

#include "db/chapters.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "main/dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varno;

constexpr int chapter_count = 100;
constexpr int paragraphs_per_chapter = 200;
constexpr int words_per_paragraph = 80;

std::string make_paragraph(std::mt19937& random)
{
    static constexpr char const* words[] = { "كان", "الليل", "طويلا", "على", "المدينة", "حين", "خرجت", "سلمى",
        "إلى", "الشرفة", "تنظر", "نحو", "البحر", "the", "storm", "came", "slowly", "across", "the", "harbour" };
    std::string text;
    for (int i = 0; i < words_per_paragraph; ++i) {
        if (i)
            text += ' ';
        text += words[random() % std::size(words)];
    }
    return text;
}

// Calls `run` `count` times; prints the mean and median per call in microseconds.
void measure(char const* label, int count, std::function<void(int)> const& run)
{
    std::vector<double> micros;
    micros.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        run(i);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    double total = 0;
    for (double m : micros)
        total += m;
    std::sort(micros.begin(), micros.end());
    std::printf("%-50s %6d calls  mean %10.1f us  median %10.1f us\n", label, count, total / count,
        micros[micros.size() / 2]);
}

// One dispatched call and its answer, which a long command sends from its pool thread; aborts
// on a rejection so a broken row shows.
std::string dispatch(CommandState const& state, std::string const& name, std::string const& args)
{
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto arrived = reply->get_future();
    CommandCall call { .name = name, .args = parse_command_args(args), .bytes_payload = false,
        .responder = CommandResponder(name, [reply](CommandReply answer) { reply->set_value(std::move(answer)); }) };
    bool const handled = dispatch_command(std::move(call), state);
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
    std::string folder = (std::filesystem::temp_directory_path() / "varno-bench-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);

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
    std::mt19937 random(7);
    std::int64_t first_chapter = 0, first_paragraph = 0;
    for (int c = 1; c <= chapter_count; ++c) {
        auto chapter = db::insert_chapter(*novels_db, novel->id, c, "فصل " + std::to_string(c));
        if (!chapter)
            return 1;
        if (c == 1)
            first_chapter = chapter->id;
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            auto paragraph = db::insert_paragraph(*novels_db, chapter->id, p, make_paragraph(random));
            if (!paragraph)
                return 1;
            if (c == 1 && p == 1)
                first_paragraph = paragraph->id;
        }
    }
    std::printf("setup: %d chapters x %d paragraphs of %d words in %.1f s\n", chapter_count, paragraphs_per_chapter,
        words_per_paragraph, std::chrono::duration<double>(Clock::now() - setup_start).count());

    std::string chapter_args = "{\"chapterId\":" + std::to_string(first_chapter) + "}";
    std::string novel_args = "{\"novelId\":" + std::to_string(novel->id) + "}";
    std::size_t answer_bytes = dispatch(state, "get_paragraphs", chapter_args).size();
    std::printf("get_paragraphs answer: %zu bytes\n", answer_bytes);

    measure("get_paragraphs (200 paragraphs), dispatched", 200,
        [&](int) { dispatch(state, "get_paragraphs", chapter_args); });
    measure("get_paragraphs (200 paragraphs), body only", 200,
        [&](int) { (void)response_to_json(db::get_paragraphs(*novels_db, first_chapter)); });

    std::vector<std::string> texts { make_paragraph(random), make_paragraph(random) };
    std::vector<std::string> update_args;
    for (auto const& text : texts)
        update_args.push_back(nlohmann::json { { "paragraphId", first_paragraph }, { "newText", text } }.dump());
    measure("update_paragraph (text changes), dispatched", 200,
        [&](int i) { dispatch(state, "update_paragraph", update_args[i % 2]); });

    measure("get_chapters (100 x 200 paragraphs), dispatched", 20,
        [&](int) { dispatch(state, "get_chapters", novel_args); });
    measure("get_chapters (100 x 200 paragraphs), body only", 20,
        [&](int) { (void)response_to_json(db::get_chapters(*novels_db, novel->id)); });

    novels_db.reset();
    state = CommandState();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
