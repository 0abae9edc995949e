// Paragraph search over one novel of 20,000 paragraphs (1.5 M words of generated prose, Arabic
// with vowel marks and English) against its floor on the same threads: the search's matching
// threads and the calling one, against as many threads that scan the same ranges of ids, reading
// the stored texts as the search reads them, and reading and deciphering them as far as the
// search must decipher every one (the key stream alone, with the OpenSSL calls the search
// makes); then both on the calling thread alone. Goal: ours / floor at most 1.3 for the rare,
// exact and common queries. As context, SQLite LIKE over the same texts stored unenciphered on
// as many threads, each with a connection of its own, each range keeping its first page in
// SQLite's order, the pages merged as the search merges its ranges.
// The queries: two rare words (8 paragraphs), the same as a phrase, and a common word (a page
// of 50 among thousands of paragraphs, where the search passes over the paragraphs that cannot
// come on the page, and LIKE cannot). LIKE gets its best plan (the paragraphs by id, then their
// chapter) and SQLite runs without its memory statistics (see main). Every figure is the median
// of interleaved rounds after one warm-up run of each side (bench/bench.h).
//   bench_search [--profile [threads]]   (--profile: only the rare two-word search, 300 times, on
//   the search's threads or on as many as given, for a profiler)

#include "bare_cipher.h"
#include "bench.h"

#include "db/chapters.h"
#include "db/connection.h"
#include "db/novels.h"
#include "db/paragraphs.h"
#include "db/search.h"
#include "db/search_scan.h"
#include "db/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace varno::db;
using namespace varno::bench;

constexpr int chapters = 100;
constexpr int paragraphs_per_chapter = 200;
constexpr int words_per_paragraph = 75;
constexpr int rounds = 21;
constexpr std::int64_t page = 50;

// The two rare words of the queries sit together in a few paragraphs only.
bool holds_rare_pair(int index) { return index % 2500 == 1249; }

void exec(sqlite3* db, char const* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "bench_search: %s\n", message ? message : "?");
        std::exit(1);
    }
}

sqlite3* open_reading(std::filesystem::path const& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_search: cannot open %s\n", file.c_str());
        std::exit(1);
    }
    exec(db, "PRAGMA mmap_size=1073741824;");   // as the search's threads map theirs
    return db;
}

// Threads that scan ranges of ids as the search's threads do: `helpers` threads beside the
// calling one, each with a read-only connection of its own to `file`, taking the ranges in turn.
class RangePool {
public:
    RangePool(std::filesystem::path const& file, std::size_t helpers)
        : m_caller(open_reading(file))
    {
        for (std::size_t i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, file] { work(open_reading(file)); });
    }
    ~RangePool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
        sqlite3_close_v2(m_caller);
    }

    std::size_t threads() const { return m_threads.size() + 1; }

    // Runs scan(connection, i) for every i below `count`, on the threads and the calling one.
    void run(std::size_t count, std::function<void(sqlite3*, std::size_t)> const& scan)
    {
        {
            std::lock_guard lock(m_mutex);
            m_scan = &scan;
            m_count = count;
            m_next = 0;
            m_left = count;
            ++m_generation;
        }
        m_wake.notify_all();
        take_ranges(m_caller);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_left == 0; });
        m_scan = nullptr;
    }

private:
    void take_ranges(sqlite3* db)
    {
        for (;;) {
            std::size_t const index = m_next.fetch_add(1);
            if (index >= m_count)
                return;
            (*m_scan)(db, index);
            std::lock_guard lock(m_mutex);
            if (--m_left == 0)
                m_done.notify_all();
        }
    }

    void work(sqlite3* db)
    {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
                if (m_stopping)
                    break;
                seen = m_generation;
            }
            take_ranges(db);
        }
        sqlite3_close_v2(db);
    }

    sqlite3* m_caller;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void(sqlite3*, std::size_t)> const* m_scan = nullptr;
    std::size_t m_count = 0;
    std::atomic<std::size_t> m_next { 0 };
    std::size_t m_left = 0;
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
};

// What a LIKE hit carries, as the search's hits do.
struct LikeHit {
    std::int64_t chapter_number {};
    std::int64_t paragraph_number {};
    std::int64_t paragraph_id {};
    std::int64_t novel_id {};
    std::string novel_title;
    std::int64_t chapter_id {};
    std::string chapter_title;
    std::string text;
};

std::string column_text(sqlite3_stmt* statement, int column)
{
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

// The first page of one range's paragraphs that match every pattern, in reading order.
std::vector<LikeHit> like_range(sqlite3* db, IdRange range, std::vector<std::string> const& patterns)
{
    std::string sql = "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
                      " FROM paragraphs p CROSS JOIN chapters ch ON ch.id = p.chapter_id"
                      " CROSS JOIN novels n ON n.id = ch.novel_id"
                      " WHERE n.id = 1 AND p.id BETWEEN ?1 AND ?2";
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sql += " AND p.text LIKE ?" + std::to_string(i + 3);
    sql += " ORDER BY ch.chapter_number, p.paragraph_number, p.id LIMIT " + std::to_string(page);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, range.first);
    sqlite3_bind_int64(statement, 2, range.last);
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 3), patterns[i].c_str(), -1, SQLITE_TRANSIENT);
    std::vector<LikeHit> hits;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        hits.push_back(LikeHit { .chapter_number = sqlite3_column_int64(statement, 3),
            .paragraph_number = sqlite3_column_int64(statement, 6), .paragraph_id = sqlite3_column_int64(statement, 5),
            .novel_id = sqlite3_column_int64(statement, 0), .novel_title = column_text(statement, 1),
            .chapter_id = sqlite3_column_int64(statement, 2), .chapter_title = column_text(statement, 4),
            .text = column_text(statement, 7) });
    }
    sqlite3_finalize(statement);
    return hits;
}

// The floor of one range: every stored text read as the search reads it (in slices of ids
// growing from 32 to 1024, each slice last id first, which reads each page of the table from its
// start), and deciphered when `decipher` as much as the search must decipher every text: its
// key stream alone, with the OpenSSL calls the search makes (the tag is checked only for a text
// that may match).
void floor_range(sqlite3* db, IdRange range, bool decipher)
{
    thread_local BareCipher bare;
    thread_local std::string plain;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT text FROM paragraphs WHERE id BETWEEN ?1 AND ?2 ORDER BY id DESC", -1, &statement,
        nullptr);
    std::int64_t width = 32;
    for (std::int64_t low = range.first; low <= range.last; low += width, width = std::min<std::int64_t>(2 * width, 1024)) {
        sqlite3_bind_int64(statement, 1, low);
        sqlite3_bind_int64(statement, 2, std::min(range.last, low + width - 1));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto const* bytes = static_cast<std::uint8_t const*>(sqlite3_column_blob(statement, 0));
            auto const size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
            if (decipher)
                bare.key_stream_into(std::span(bytes, size), plain);
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

// The LIKE search on `pool`: the ranges the search would scan on as many threads, one page each,
// merged. Answers the number of hits on the page.
std::size_t like_search(RangePool& pool, std::vector<IdRange> const& ranges, std::vector<std::string> const& patterns)
{
    std::vector<std::vector<LikeHit>> found(ranges.size());
    pool.run(ranges.size(), [&](sqlite3* db, std::size_t i) { found[i] = like_range(db, ranges[i], patterns); });
    std::vector<LikeHit> hits;
    for (auto& range : found)
        std::move(range.begin(), range.end(), std::back_inserter(hits));
    std::sort(hits.begin(), hits.end(), [](LikeHit const& a, LikeHit const& b) {
        return std::tie(a.chapter_number, a.paragraph_number, a.paragraph_id)
            < std::tie(b.chapter_number, b.paragraph_number, b.paragraph_id);
    });
    return std::min<std::size_t>(hits.size(), page);
}

void floor_scan(RangePool& pool, std::vector<IdRange> const& ranges, bool decipher)
{
    pool.run(ranges.size(), [&](sqlite3* db, std::size_t i) { floor_range(db, ranges[i], decipher); });
}

// Counts the paragraphs whose plain text matches every pattern (all of them, not a page).
std::int64_t count_like(sqlite3* db, std::vector<std::string> const& patterns)
{
    std::string sql = "SELECT count(*) FROM paragraphs WHERE 1";
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sql += " AND text LIKE ?" + std::to_string(i + 1);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    for (std::size_t i = 0; i < patterns.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), patterns[i].c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t const count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return count;
}

struct Query {
    char const* label;
    std::function<std::size_t()> search;    // answers its page's hits
    std::vector<std::string> patterns;      // LIKE's; none: the search is measured against the floor alone
};

void print_header()
{
    std::printf("%-34s %7s %8s %8s %9s %8s %8s %9s %10s %8s\n", "query", "threads", "ours", "LIKE", "ours/LIKE",
        "CPU", "read", "+decipher", "ours/floor", "CPU");
}

// One query on as many threads as the pools have (the search limited to as many): ours, LIKE
// (on the plain file's pool), and the two floors (on the enciphered file's).
void measure(Query const& query, RangePool& like_pool, RangePool& floor_pool, IdRange all)
{
    std::size_t const threads = like_pool.threads();
    limit_scan_helpers(threads - 1);
    auto const ranges = threads > 1 ? split_scan(all, threads) : std::vector { all };
    std::size_t ours_hits = 0, like_hits = 0;
    std::vector<double> ours_cpu, like_cpu, floor_cpu;
    auto timed = [](std::vector<double>& cpu, std::function<void()> const& work) {
        double const cpu_start = process_cpu_ms();
        double const wall = time_ms(work);
        cpu.push_back(process_cpu_ms() - cpu_start);
        return wall;
    };
    std::vector<std::function<double()>> sides {
        [&] { return timed(ours_cpu, [&] { ours_hits = query.search(); }); },
        [&] { return time_ms([&] { floor_scan(floor_pool, ranges, false); }); },
        [&] { return timed(floor_cpu, [&] { floor_scan(floor_pool, ranges, true); }); },
    };
    bool const paired = !query.patterns.empty();
    if (paired)
        sides.push_back([&] { return timed(like_cpu, [&] { like_hits = like_search(like_pool, ranges, query.patterns); }); });
    auto const figures = interleave(rounds, sides);
    Pair const floor = pair_of(figures[0], figures[2]);
    Pair const floor_cpu_pair = pair_of(ours_cpu, floor_cpu);
    if (paired) {
        Pair const like = pair_of(figures[0], figures[3]);
        Pair const cpu = pair_of(ours_cpu, like_cpu);
        std::printf("%-34s %7zu %8.1f %8.1f %9.2f %8.2f %8.1f %9.1f %10.2f %8.2f\n", query.label, threads, like.ours,
            like.theirs, like.ratio, cpu.ratio, median(figures[1]), floor.theirs, floor.ratio, floor_cpu_pair.ratio);
        if (ours_hits != like_hits)
            std::printf("  the two sides disagree: %zu hits against %zu\n", ours_hits, like_hits);
    } else {
        std::printf("%-34s %7zu %8.1f %8s %9s %8s %8.1f %9.1f %10.2f %8.2f\n", query.label, threads, floor.ours, "-", "-",
            "-", median(figures[1]), floor.theirs, floor.ratio, floor_cpu_pair.ratio);
    }
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    bool const profile = argc > 1 && std::string_view(argv[1]) == "--profile";
    if (profile && argc > 2)
        limit_scan_helpers(static_cast<std::size_t>(std::max(1, std::atoi(argv[2])) - 1));
    // Without SQLite's memory statistics, whose global lock every allocation takes: LIKE
    // allocates for every row and would pay it on each, the search hardly allocates at all.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    ScratchFolder home("varno-bench-search");
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);

    auto opened = open_novels_db();
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().what.c_str());
        return 1;
    }
    NovelsDb db = std::move(*opened);
    auto const plain_path = home.path() / "plain.db";
    sqlite3* plain = nullptr;
    sqlite3_open(plain_path.c_str(), &plain);
    exec(plain, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                "CREATE TABLE novels (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL);"
                "CREATE TABLE chapters (id INTEGER PRIMARY KEY AUTOINCREMENT, novel_id INTEGER NOT NULL,"
                " chapter_number INTEGER NOT NULL, title TEXT);"
                "CREATE TABLE paragraphs (id INTEGER PRIMARY KEY AUTOINCREMENT, chapter_id INTEGER NOT NULL,"
                " paragraph_number INTEGER NOT NULL, text TEXT NOT NULL);"
                "CREATE INDEX idx_chapters_novel_id ON chapters(novel_id);"
                "CREATE INDEX idx_paragraphs_chap_id ON paragraphs(chapter_id);"
                "INSERT INTO novels (title) VALUES ('bench');");

    Prose prose(Prose::Options { .seed = 20240501, .english_share = 0.2, .marked_share = 0.5 });
    auto novel = insert_novel(db, "bench", "user", "ar");
    if (!novel)
        return 1;

    auto const fill_start = Clock::now();
    std::string all_text;
    (void)execute(db.connection(), "BEGIN");
    exec(plain, "BEGIN");
    sqlite3_stmt* plain_chapter = nullptr;
    sqlite3_stmt* plain_paragraph = nullptr;
    sqlite3_prepare_v2(plain, "INSERT INTO chapters (novel_id, chapter_number, title) VALUES (1, ?1, ?2)", -1,
        &plain_chapter, nullptr);
    sqlite3_prepare_v2(plain, "INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (?1, ?2, ?3)", -1,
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
        auto const plain_chapter_id = sqlite3_last_insert_rowid(plain);
        for (int p = 1; p <= paragraphs_per_chapter; ++p) {
            std::string text = prose.paragraph(words_per_paragraph);
            if (holds_rare_pair(index++))
                text += " Silver Lantern";
            all_text += text;
            all_text += '\n';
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
    exec(plain, "COMMIT");
    (void)execute(db.connection(), "COMMIT");
    std::printf("novel: %d paragraphs, %d words, %.1f MB of text (filled in %.0f ms)\n",
        chapters * paragraphs_per_chapter, chapters * paragraphs_per_chapter * words_per_paragraph,
        static_cast<double>(all_text.size()) / 1e6, milliseconds(Clock::now() - fill_start));

    // Both files checkpointed and settled, as a novel's file is when it is searched.
    exec(plain, "PRAGMA wal_checkpoint(TRUNCATE);");
    (void)execute_batch(db.connection(), "PRAGMA wal_checkpoint(TRUNCATE);");

    if (profile) {
        std::size_t found = 0;
        double const cpu_start = process_cpu_ms();
        double const wall = time_ms([&] {
            for (int i = 0; i < 300; ++i)
                found += search_paragraph_words(db, "lantern silver", novel->id, page, 0)->size();
        });
        std::printf("profile: %zu hits, %.1f ms a search, %.1f ms of CPU\n", found, wall / 300,
            (process_cpu_ms() - cpu_start) / 300);
        sqlite3_close_v2(plain);
        return 0;
    }

    std::filesystem::path const novels_path = sqlite3_db_filename(db.connection(), "main");
    IdRange const all { 1, chapters * paragraphs_per_chapter };

    std::printf("the text deflates %.1f:1\n", deflate_ratio(all_text));
    std::string const common = "the";
    std::printf("rare \"lantern silver\": %lld paragraphs; common \"%s\": %lld paragraphs, a page of %lld\n",
        static_cast<long long>(count_like(plain, { "%lantern%", "%silver%" })), common.c_str(),
        static_cast<long long>(count_like(plain, { "%" + common + "%" })), static_cast<long long>(page));
    std::string const arabic_query = prose.word() + " " + prose.word();
    std::printf("Arabic \"%s\": %zu paragraphs on the first page\n", arabic_query.c_str(),
        search_paragraph_words(db, arabic_query, novel->id, page, 0)->size());
    std::vector<Query> const queries {
        { "search_text rare (2 words)",
            [&] { return search_paragraph_words(db, "lantern silver", novel->id, page, 0)->size(); },
            { "%lantern%", "%silver%" } },
        { "search_exact rare (phrase)",
            [&] { return search_paragraph_phrase(db, "silver lantern", novel->id, page)->size(); },
            { "%silver lantern%" } },
        { "search_text common (1 word)", [&] { return search_paragraph_words(db, common, novel->id, page, 0)->size(); },
            { "%" + common + "%" } },
        { "search_text Arabic (2 words)",
            [&] { return search_paragraph_words(db, arabic_query, novel->id, page, 0)->size(); }, {} },
    };

    std::printf("ms, medians of %d interleaved rounds; ratios are medians of the rounds' ratios (CPU: of the"
                " process's CPU time, ours / LIKE and ours / floor, steadier on a busy machine); floor: reading the stored texts, then reading them and"
                " deciphering their key stream, on the same threads. Goal: ours / floor at most 1.3 for the"
                " rare, exact and common queries; ours / LIKE is context\n", rounds);
    print_header();
    std::size_t const helpers = scan_helper_count();
    for (std::size_t threads : { helpers + 1, std::size_t { 1 } }) {
        RangePool like_pool(plain_path, threads - 1);
        RangePool floor_pool(novels_path, threads - 1);
        for (auto const& query : queries)
            measure(query, like_pool, floor_pool, all);
    }
    limit_scan_helpers(helpers);
    sqlite3_close_v2(plain);
    return 0;
}
