#include "db/search_scan.h"

#include "db/cipher.h"
#include "db/records.h"
#include "db/search_form.h"
#include "db/statement.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace varno::db {

namespace {

// The candidate rows of one range of paragraph ids (?2 to ?3), of one novel or of all (?1 NULL).
constexpr std::string_view range_sql =
    "SELECT n.id, n.title, ch.id, ch.chapter_number, ch.title, p.id, p.paragraph_number, p.text"
    " FROM paragraphs p"
    " JOIN chapters ch ON ch.id = p.chapter_id"
    " JOIN novels n    ON n.id  = ch.novel_id"
    " WHERE (?1 IS NULL OR n.id = ?1) AND p.id BETWEEN ?2 AND ?3";

// Below this many ids the calling thread scans alone.
constexpr std::int64_t smallest_shared_scan = 1024;

struct Range {
    std::int64_t first {};
    std::int64_t last {};
};

// The file a connection reads, so that a kept connection is not used on a file that replaced it.
struct FileId {
    std::string path;
    dev_t device {};
    ino_t inode {};

    bool operator==(FileId const&) const = default;
};

std::optional<FileId> file_of(sqlite3* connection)
{
    char const* name = sqlite3_db_filename(connection, "main");
    if (!name || !*name)
        return std::nullopt;   // a database in memory or a temporary one
    struct stat status {};
    if (stat(name, &status) != 0)
        return std::nullopt;
    return FileId { name, status.st_dev, status.st_ino };
}

std::size_t matching_thread_count()
{
    unsigned const cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 6);
}

// What a hit takes from its chapter's row (the same for every paragraph of the chapter).
struct Place {
    std::int64_t novel_id {};
    std::string novel_title;
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::string chapter_title;
};

std::optional<Place> read_place(Statement const& row)
{
    auto novel_id = row.int64(0);
    auto novel_title = row.text(1);
    auto chapter_id = row.int64(2);
    auto chapter_number = row.int64(3);
    auto chapter_title = read_optional_text(row, 4);
    if (!novel_id || !novel_title || !chapter_id || !chapter_number || !chapter_title)
        return std::nullopt;
    return Place { .novel_id = *novel_id, .novel_title = std::move(*novel_title), .chapter_id = *chapter_id,
        .chapter_number = *chapter_number, .chapter_title = chapter_title->value_or(std::string()) };
}

// Scans one range on `connection`, appending its hits. The text is deciphered straight from
// the row into the thread's own buffer, which keeps its capacity from one search to the next.
Result<Done> scan_range(sqlite3* connection, std::optional<std::int64_t> novel_id, Range range,
    ScanMatcher const& matcher, std::vector<ScanHit>& hits)
{
    auto statement = Statement::prepare(connection, range_sql);
    if (!statement)
        return statement.error();
    if (!statement->bind_all(novel_id, range.first, range.last))
        return Error { "bind: " + error_text(connection) };
    thread_local std::string plain;
    thread_local std::string form;
    std::optional<Place> place;
    std::int64_t place_chapter_id = 0;
    while (statement->step() == Step::Row) {
        auto paragraph_id = statement->int64(5);
        auto paragraph_number = statement->int64(6);
        auto chapter_id = statement->int64(2);
        if (!paragraph_id || !paragraph_number || !chapter_id)
            continue;
        if (!place || *chapter_id != place_chapter_id) {
            place = read_place(*statement);
            place_chapter_id = *chapter_id;
        }
        auto stored = statement->blob_view(7);
        if (!place || !stored)
            continue;
        Deciphered const deciphered = decipher_into(*stored, plain);
        if (!matcher.may_match(plain))
            continue;
        form.clear();
        append_search_form(plain, form);
        if (!matcher.matches(form))
            continue;
        hits.push_back(ScanHit { .novel_id = place->novel_id, .novel_title = place->novel_title,
            .chapter_id = place->chapter_id, .chapter_number = place->chapter_number,
            .chapter_title = place->chapter_title, .paragraph_id = *paragraph_id,
            .paragraph_number = *paragraph_number, .text = plain,
            .authentic = deciphered == Deciphered::Authentic });
    }
    return Done {};
}

// A matching thread's own read-only connection to the file last searched, kept for the next
// search of the same file (never shared between threads).
sqlite3* reading_connection(FileId const& file)
{
    struct Kept {
        FileId file;
        sqlite3* connection = nullptr;
        ~Kept() { sqlite3_close_v2(connection); }
    };
    thread_local Kept kept;
    if (kept.connection && kept.file == file)
        return kept.connection;
    sqlite3_close_v2(kept.connection);
    kept.connection = nullptr;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file.path.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        sqlite3_close_v2(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, 5000);
    // Pages come from the file mapped in memory: shared with the system's cache, not copied.
    (void)execute_batch(connection, "PRAGMA mmap_size=1073741824;");
    kept.file = file;
    kept.connection = connection;
    return connection;
}

enum class RangeState : std::uint8_t { Waiting, Done, NotRun };

// One search's ranges and what their scans found.
struct ScanJob {
    ScanJob(FileId file, std::optional<std::int64_t> novel_id, ScanMatcher const& matcher, std::vector<Range> ranges)
        : file(std::move(file))
        , novel_id(novel_id)
        , matcher(matcher)
        , ranges(std::move(ranges))
        , hits(this->ranges.size())
        , states(this->ranges.size(), RangeState::Waiting)
        , remaining(this->ranges.size())
    {
    }

    FileId file;
    std::optional<std::int64_t> novel_id;
    ScanMatcher const& matcher;
    std::vector<Range> ranges;
    std::vector<std::vector<ScanHit>> hits;   // by range; each range written by one thread
    std::vector<RangeState> states;           // guarded by mutex
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t remaining;
    bool failed = false;

    // Scans range `index` on `connection` (null: leaves it to the caller's connection).
    void run(std::size_t index, sqlite3* connection)
    {
        RangeState state = RangeState::NotRun;
        bool failure = false;
        if (connection) {
            try {
                if (scan_range(connection, novel_id, ranges[index], matcher, hits[index]))
                    state = RangeState::Done;
                else
                    hits[index].clear();
            } catch (std::exception const&) {
                failure = true;
            }
        }
        std::lock_guard lock(mutex);
        states[index] = state;
        failed = failed || failure;
        if (--remaining == 0)
            finished.notify_all();
    }
};

// The threads that scan for every search of the process: started on the first search and kept
// (the object is leaked on purpose, so that no thread is joined at exit).
class ScanWorkers {
public:
    ScanWorkers()
    {
        for (std::size_t i = 0; i < matching_thread_count(); ++i) {
            try {
                std::thread(&ScanWorkers::work, this).detach();
                ++m_threads;
            } catch (std::system_error const&) {
                break;   // the threads started (or the calling thread alone) scan
            }
        }
    }

    std::size_t threads() const { return m_threads; }

    void submit(ScanJob* job, std::size_t index)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.emplace_back(job, index);
        }
        m_ready.notify_one();
    }

    // Takes back a range of `job` that no thread has started, for the caller to scan.
    std::optional<std::size_t> take_back(ScanJob* job)
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_queue.begin(), m_queue.end(), [&](auto const& item) { return item.first == job; });
        if (found == m_queue.end())
            return std::nullopt;
        std::size_t index = found->second;
        m_queue.erase(found);
        return index;
    }

private:
    void work()
    {
        for (;;) {
            std::pair<ScanJob*, std::size_t> item;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty(); });
                item = m_queue.front();
                m_queue.pop_front();
            }
            item.first->run(item.second, reading_connection(item.first->file));
        }
    }

    std::size_t m_threads = 0;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<ScanJob*, std::size_t>> m_queue;
};

ScanWorkers& scan_workers()
{
    static ScanWorkers* workers = new ScanWorkers();
    return *workers;
}

// The lowest and highest paragraph id, or nothing when there is no paragraph.
Result<std::optional<Range>> id_span(sqlite3* connection)
{
    auto statement = Statement::prepare(connection, "SELECT min(id), max(id) FROM paragraphs");
    if (!statement)
        return statement.error();
    if (statement->step() != Step::Row)
        return Error { "paragraph ids: " + error_text(connection) };
    auto first = statement->int64(0);
    auto last = statement->int64(1);
    if (!first || !last)
        return std::optional<Range> {};
    return std::optional<Range> { Range { *first, *last } };
}

}

Result<std::vector<ScanHit>> scan_paragraphs(sqlite3* connection, std::optional<std::int64_t> novel_id,
    ScanMatcher const& matcher)
{
    auto span = id_span(connection);
    if (!span)
        return span.error();
    std::vector<ScanHit> hits;
    if (!*span)
        return hits;
    Range const all = **span;
    auto file = file_of(connection);
    if (!file || all.last - all.first < smallest_shared_scan || scan_workers().threads() == 0) {
        if (auto scanned = scan_range(connection, novel_id, all, matcher, hits); !scanned)
            return scanned.error();
        return hits;
    }

    // Several ranges a thread, so that a thread slowed down by the machine holds up little.
    auto const count = static_cast<std::int64_t>(4 * (scan_workers().threads() + 1));
    std::int64_t const width = (all.last - all.first) / count + 1;
    std::vector<Range> ranges;
    for (std::int64_t first = all.first; first <= all.last; first += width)
        ranges.push_back(Range { first, std::min(all.last, first + width - 1) });

    ScanJob job(std::move(*file), novel_id, matcher, std::move(ranges));
    for (std::size_t i = 0; i < job.ranges.size(); ++i)
        scan_workers().submit(&job, i);
    // The caller scans too, with its own connection, until no range is left to start.
    while (auto index = scan_workers().take_back(&job))
        job.run(*index, connection);
    {
        std::unique_lock lock(job.mutex);
        job.finished.wait(lock, [&] { return job.remaining == 0; });
    }
    if (job.failed)
        return Error { "matching failed" };
    // A range a thread could not scan (its connection would not open, or its statement failed)
    // is scanned here; a failure now is the search's.
    for (std::size_t i = 0; i < job.ranges.size(); ++i) {
        if (job.states[i] != RangeState::NotRun)
            continue;
        if (auto scanned = scan_range(connection, novel_id, job.ranges[i], matcher, job.hits[i]); !scanned)
            return scanned.error();
    }
    for (auto& range_hits : job.hits) {
        for (auto& hit : range_hits)
            hits.push_back(std::move(hit));
    }
    return hits;
}

}
