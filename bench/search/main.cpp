// Paragraph search over one novel of 20,000 paragraphs (~1.5 M words, Arabic with diacritics
// mixed with English): search_text (two words) and search_exact against a baseline that scans
// the same texts stored unenciphered with SQLite LIKE, in the same run. Then where the time of
// one full scan goes on one thread: reading the rows, deciphering, building the search form,
// matching, and the same when a pair test on the stored text spares building most forms.
// The search itself reads, deciphers and matches ranges of paragraphs on several threads. Each
// pair of figures is the median of interleaved rounds after one warm-up run of each side.

#include "db/chapters.h"
#include "db/cipher.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/search.h"
#include "db/search_form.h"
#include "db/search_prefilter.h"
#include "db/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace varno::db;

constexpr int chapters = 100;
constexpr int paragraphs_per_chapter = 200;
constexpr int words_per_paragraph = 75;
constexpr int rounds = 21;

// Vocalised Arabic words built from a small root alphabet, and plain English words.
std::vector<std::string> arabic_words(std::mt19937& random)
{
    static char const* const letters[] = { "ب", "ت", "ج", "د", "ر", "س", "ع", "ف", "ق", "ك", "ل", "م", "ن", "ه", "و", "ي", "ا", "ة", "أ", "ح" };
    static char const* const marks[] = { "\u064E", "\u064F", "\u0650", "\u0652", "\u0651\u064E", "", "" };
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word = random() % 3 == 0 ? "ال" : "";
        int const length = 3 + static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k) {
            word += letters[random() % std::size(letters)];
            word += marks[random() % std::size(marks)];
        }
        if (random() % 20 == 0)
            word.insert(word.size() / 2 & ~std::size_t { 1 }, "\u0640");
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> english_words()
{
    return { "the", "night", "Harbour", "was", "quiet", "and", "ships", "waited", "for", "Morning", "light", "a", "man",
        "walked", "along", "stone", "wall", "with", "his", "Dog", "under", "grey", "clouds", "rain", "came", "slowly",
        "over", "roofs", "of", "old", "town", "where", "nobody", "spoke", "about", "war" };
}

// The two rare words of the benchmark queries sit together in a few paragraphs only, so both
// searches scan the whole novel.
bool holds_rare_pair(int index) { return index % 2500 == 1249; }

std::string make_paragraph(std::mt19937& random, std::vector<std::string> const& arabic,
    std::vector<std::string> const& english, int index)
{
    std::string text;
    for (int w = 0; w < words_per_paragraph; ++w) {
        if (w)
            text += ' ';
        text += random() % 5 == 0 ? english[random() % english.size()] : arabic[random() % arabic.size()];
        if (random() % 12 == 0)
            text += random() % 2 ? "،" : ".";
    }
    if (holds_rare_pair(index))
        text += " Silver Lantern";
    return text;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// CPU time of the whole process (every thread), in milliseconds.
double process_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Wall and CPU time (all threads) of one run, in milliseconds.
struct Sample {
    double wall {};
    double cpu {};
};

Sample measure(std::function<void()> const& run)
{
    double const cpu_start = process_cpu_ms();
    auto const start = Clock::now();
    run();
    return Sample { milliseconds(Clock::now() - start), process_cpu_ms() - cpu_start };
}

// The median of `rounds` runs, in milliseconds of wall time.
double median_of(std::function<void()> const& run)
{
    run();
    std::vector<double> walls;
    for (int r = 0; r < rounds; ++r)
        walls.push_back(measure(run).wall);
    return median(walls);
}

// A search and its baseline: one warm-up run each, then rounds of one run each, the side that
// goes first alternating, so both meet the same load and caches. Prints the median of the
// rounds' ratios (ours / baseline) and the medians of each side.
void compare(char const* name, std::function<std::size_t()> const& search, std::function<std::size_t()> const& baseline)
{
    std::size_t hits = search(), base_hits = baseline();
    std::vector<double> wall_ratios, cpu_ratios, ours_wall, theirs_wall;
    for (int r = 0; r < rounds; ++r) {
        Sample ours, theirs;
        if (r % 2 == 0) {
            ours = measure([&] { hits = search(); });
            theirs = measure([&] { base_hits = baseline(); });
        } else {
            theirs = measure([&] { base_hits = baseline(); });
            ours = measure([&] { hits = search(); });
        }
        wall_ratios.push_back(ours.wall / theirs.wall);
        cpu_ratios.push_back(ours.cpu / theirs.cpu);
        ours_wall.push_back(ours.wall);
        theirs_wall.push_back(theirs.wall);
    }
    std::printf("%-22s wall %7.1f ms vs baseline LIKE %6.1f ms: ratio %.2f (median of %d pairs) | CPU ratio %.2f"
                "  (hits %zu / %zu)\n",
        name, median(ours_wall), median(theirs_wall), median(wall_ratios), rounds, median(cpu_ratios), hits,
        base_hits);
}

struct PlainDb {
    sqlite3* db = nullptr;
    ~PlainDb() { sqlite3_close(db); }
};

void exec(sqlite3* db, char const* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "baseline: %s\n", message ? message : "?");
        std::exit(1);
    }
}

// The baseline: the same join and order, the text in clear, matched by LIKE in SQLite.
std::size_t baseline_count(sqlite3* db, std::int64_t novel_id, std::vector<std::string> const& patterns)
{
    std::string sql = "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
                      " FROM paragraphs p JOIN chapters ch ON ch.id = p.chapter_id JOIN novels n ON n.id = ch.novel_id"
                      " WHERE n.id = ?1";
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sql += " AND p.text LIKE ?" + std::to_string(i + 2);
    sql += " ORDER BY ch.chapter_number, p.paragraph_number LIMIT 50";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, novel_id);
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 2), patterns[i].c_str(), -1, SQLITE_TRANSIENT);
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Read what a hit carries, as the search does.
        std::string text(reinterpret_cast<char const*>(sqlite3_column_text(statement, 7)),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, 7)));
        rows += !text.empty();
    }
    sqlite3_finalize(statement);
    return rows;
}

}

int main(int argc, char** argv)
{
    // --profile: only the two-word search, 300 times, for a profiler to look at.
    bool const profile = argc > 1 && std::string_view(argv[1]) == "--profile";
    auto home = std::filesystem::temp_directory_path() / "varno-bench-search-XXXXXX";
    std::string pattern = home.string();
    if (!mkdtemp(pattern.data()))
        return 1;
    home = pattern;
    setenv("XDG_DATA_HOME", home.c_str(), 1);

    auto opened = open_novels_db();
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().what.c_str());
        return 1;
    }
    NovelsDb db = std::move(*opened);
    PlainDb plain;
    sqlite3_open((home / "plain.db").c_str(), &plain.db);
    exec(plain.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-64000;"
                   "CREATE TABLE novels (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL);"
                   "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT, novel_id INTEGER NOT NULL,"
                   " chapter_number INTEGER NOT NULL, title TEXT);"
                   "CREATE TABLE paragraphs (id INTEGER PRIMARY KEY AUTOINCREMENT, chapter_id INTEGER NOT NULL,"
                   " paragraph_number INTEGER NOT NULL, text TEXT NOT NULL);"
                   "CREATE INDEX idx_chapters_novel_id ON chapters(novel_id);"
                   "CREATE INDEX idx_paragraphs_chap_id ON paragraphs(chapter_id);"
                   "INSERT INTO novels (title) VALUES ('bench');");

    std::mt19937 random(20240501);
    auto const arabic = arabic_words(random);
    auto const english = english_words();
    auto novel = insert_novel(db, "bench", "user", "ar");
    if (!novel)
        return 1;

    auto fill_start = Clock::now();
    std::size_t bytes = 0, words = 0;
    (void)execute(db.connection(), "BEGIN");
    exec(plain.db, "BEGIN");
    sqlite3_stmt* plain_chapter = nullptr;
    sqlite3_stmt* plain_paragraph = nullptr;
    sqlite3_prepare_v2(plain.db, "INSERT INTO chapters (novel_id, chapter_number, title) VALUES (1, ?1, ?2)", -1,
        &plain_chapter, nullptr);
    sqlite3_prepare_v2(plain.db, "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, ?2, ?3)", -1,
        &plain_paragraph, nullptr);
    int index = 0;
    for (int c = 1; c <= chapters; ++c) {
        std::string const title = "الفصل " + std::to_string(c);
        auto chapter = insert_chapter(db, novel->id, c, title);
        if (!chapter)
            return 1;
        sqlite3_bind_int(plain_chapter, 1, c);
        sqlite3_bind_text(plain_chapter, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(plain_chapter);
        sqlite3_reset(plain_chapter);
        auto const plain_chapter_id = sqlite3_last_insert_rowid(plain.db);
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            std::string const text = make_paragraph(random, arabic, english, index++);
            bytes += text.size();
            words += words_per_paragraph;
            if (!insert_paragraph(db, chapter->id, p, text))
                return 1;
            sqlite3_bind_int64(plain_paragraph, 1, plain_chapter_id);
            sqlite3_bind_int(plain_paragraph, 2, p);
            sqlite3_bind_text(plain_paragraph, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(plain_paragraph);
            sqlite3_reset(plain_paragraph);
        }
    }
    sqlite3_finalize(plain_chapter);
    sqlite3_finalize(plain_paragraph);
    exec(plain.db, "COMMIT");
    (void)execute(db.connection(), "COMMIT");
    std::printf("novel: %d paragraphs, %zu words, %.1f MB of text (filled in %.0f ms)\n",
        chapters * paragraphs_per_chapter, words, static_cast<double>(bytes) / 1e6, milliseconds(Clock::now() - fill_start));

    if (profile) {
        std::size_t found = 0;
        for (int i = 0; i < 300; ++i)
            found += search_paragraph_words(db, "lantern silver", novel->id, 50, 0)->size();
        std::printf("profile: %zu hits\n", found);
        std::filesystem::remove_all(home);
        return 0;
    }
    compare("search_text (2 words)",
        [&] { return search_paragraph_words(db, "lantern silver", novel->id, 50, 0)->size(); },
        [&] { return baseline_count(plain.db, 1, { "%lantern%", "%silver%" }); });
    compare("search_exact (phrase)",
        [&] { return search_paragraph_phrase(db, "silver lantern", novel->id, 50)->size(); },
        [&] { return baseline_count(plain.db, 1, { "%silver lantern%" }); });

    double const arabic_ms = median_of([&] {
        (void)search_paragraph_words(db, "الكِتَابُ مَدْرَسَة", novel->id, 50, 0);
    });
    std::printf("search_text  (2 vocalised Arabic words): %8.1f ms\n", arabic_ms);

    // Where the time of one full scan goes, on one thread, cumulatively.
    FormPrefilter const lantern("lantern"), silver("silver");
    auto scan = [&](int stage) {
        std::lock_guard lock(db.mutex());
        auto statement = Statement::prepare(db.connection(),
            "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
            " FROM paragraphs p JOIN chapters ch ON ch.id = p.chapter_id JOIN novels n ON n.id = ch.novel_id"
            " WHERE (?1 IS NULL OR n.id = ?1)");
        (void)statement->bind(1, novel->id);
        std::string text, form;
        std::size_t found = 0;
        while (statement->step() == Step::Row) {
            auto stored = statement->blob_view(7);
            if (stage < 1)
                continue;
            decipher_into(*stored, text);
            if (stage < 2)
                continue;
            if (stage == 4 && !(lantern.may_hold(text) && silver.may_hold(text)))
                continue;
            form.clear();
            append_search_form(text, form);
            if (stage < 3)
                continue;
            found += form.find("lantern") != std::string::npos && form.find("silver") != std::string::npos;
        }
        return found;
    };
    char const* const stages[] = { "read rows", "+ decipher", "+ search form", "+ match two words",
        "+ pair test first" };
    for (int stage = 0; stage < 5; ++stage)
        std::printf("one thread: %-20s %8.1f ms\n", stages[stage], median_of([&] { (void)scan(stage); }));
    std::printf("threads scanning beside the calling one: up to %u\n",
        std::clamp(std::thread::hardware_concurrency() > 1 ? std::thread::hardware_concurrency() - 1 : 1u, 1u, 6u));

    std::filesystem::remove_all(home);
    return 0;
}
