// The analysis commands through dispatch_command on a generated novel of 150,000 Arabic words
// with diacritics in 40 chapters, beside the bare paragraph read of the same novel: the
// analysis's own cost is the difference.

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
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varno;

constexpr int chapter_count = 40;
constexpr int paragraphs_per_chapter = 50;
constexpr int words_per_paragraph = 75;   // 40 × 50 × 75 = 150,000 words
constexpr int runs = 5;

// Stems with their vowel marks, attached pronouns and prefixes, so the vocabulary is broad.
std::string make_word(std::mt19937& random)
{
    static constexpr char const* stems[] = { "كَتَبَ", "قَالَ", "ذَهَبَ", "رَأَى", "بَيْت", "مَدِينَة", "لَيْل", "بَحْر",
        "سَمَاء", "قَلْب", "طَرِيق", "نَافِذَة", "صَوْت", "يَد", "عَيْن", "ضَوْء", "شَمْس", "قَمَر", "رِيح", "مَطَر",
        "كِتَاب", "رِسَالَة", "حُلْم", "ذِكْرَى", "خَوْف", "أَمَل", "صَمْت", "وَجْه", "بَاب", "شَارِع" };
    static constexpr char const* prefixes[] = { "", "", "", "ال", "و", "ف", "ب", "لِ" };
    static constexpr char const* suffixes[] = { "", "", "", "", "هُ", "هَا", "هُمْ", "نَا", "كَ", "ي" };
    static constexpr char const* pronouns[] = { "هُوَ", "هِيَ", "أَنَا", "نَحْنُ", "أَنْتَ", "في", "من", "على" };
    if (random() % 6 == 0)
        return pronouns[random() % std::size(pronouns)];
    return std::string(prefixes[random() % std::size(prefixes)]) + stems[random() % std::size(stems)]
        + suffixes[random() % std::size(suffixes)];
}

std::string make_paragraph(std::mt19937& random)
{
    static constexpr char const* ends[] = { ".", ".", "،", "؟", "!", "…", "؛" };
    std::string text;
    for (int i = 0; i < words_per_paragraph; ++i) {
        if (i)
            text += ' ';
        text += make_word(random);
        if (random() % 9 == 0)
            text += ends[random() % std::size(ends)];
    }
    return text + ".";
}

double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs `run` `runs` times; prints the median wall time and the median CPU time of this thread
// in milliseconds (the CPU time stays meaningful on a loaded machine).
void measure(char const* label, std::function<void()> const& run)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto cpu_start = thread_cpu_ms();
        run();
        cpu.push_back(thread_cpu_ms() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // cpu: the calling thread's; a command that runs off it (the analyses) shows almost none.
    std::printf("%-44s wall %9.1f ms  caller cpu %9.1f ms\n", label, wall[wall.size() / 2], cpu[cpu.size() / 2]);
}

// One dispatched call; exits when it is rejected or answers success false.
std::string dispatch(CommandState const& state, std::string const& name, std::string const& args)
{
    // The analyses answer from a pool thread: wait for the answer.
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto arrived = reply->get_future();
    CommandCall call { .name = name, .args = parse_command_args(args), .bytes_payload = false,
        .responder = CommandResponder(name, [reply](CommandReply answer) { reply->set_value(std::move(answer)); }) };
    bool const handled = dispatch_command(std::move(call), state);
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
    std::string folder = (std::filesystem::temp_directory_path() / "varno-bench-analysis-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    auto opened = db::open_novels_db_at(std::filesystem::path(folder) / "novels.db");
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
    std::mt19937 random(11);
    std::int64_t first_chapter = 0;
    std::size_t text_bytes = 0;
    (void)db::execute(novels_db->connection(), "BEGIN");
    for (int c = 1; c <= chapter_count; ++c) {
        auto chapter = db::insert_chapter(*novels_db, novel->id, c, c % 4 ? "فصل " + std::to_string(c) : "");
        if (!chapter)
            return 1;
        if (c == 1)
            first_chapter = chapter->id;
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            auto text = make_paragraph(random);
            text_bytes += text.size();
            if (!db::insert_paragraph(*novels_db, chapter->id, p, text))
                return 1;
        }
    }
    (void)db::execute(novels_db->connection(), "COMMIT");
    std::printf("setup: %d chapters x %d paragraphs of %d words (%.1f MB of text) in %.1f s\n", chapter_count,
        paragraphs_per_chapter, words_per_paragraph, text_bytes / 1e6,
        std::chrono::duration<double>(Clock::now() - setup_start).count());

    std::string novel_args = "{\"novelId\":" + std::to_string(novel->id) + "}";
    std::string chapter_args = "{\"chapterId\":" + std::to_string(first_chapter) + "}";

    measure("bare read: list_novel_paragraphs", [&] { (void)db::list_novel_paragraphs(*novels_db, novel->id); });
    measure("bare read: list_chapter_paragraph_texts x 40", [&] {
        auto chapters = db::list_chapters_with_counts(*novels_db, novel->id);
        for (auto const& chapter : *chapters)
            (void)db::list_chapter_paragraph_texts(*novels_db, chapter.id);
    });
    for (auto const* name : { "analyze_novel", "get_novel_style", "get_novel_pacing", "get_chapters_language",
             "get_paragraphs_language" }) {
        std::string label = std::string(name) + ", dispatched";
        measure(label.c_str(), [&] { dispatch(state, name, novel_args); });
    }
    measure("analyze_chapter (3,750 words), dispatched", [&] { dispatch(state, "analyze_chapter", chapter_args); });
    std::printf("analyze_novel answer: %zu bytes\n", dispatch(state, "analyze_novel", novel_args).size());

    novels_db.reset();
    state = CommandState();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
