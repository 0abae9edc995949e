#include "db/search_scan.h"

#include "common/utf8.h"
#include "db/cipher.h"
#include "db/connection.h"
#include "db/damage.h"
#include "db/records.h"
#include "db/search_form.h"
#include "db/statement.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace varno::db {

namespace {

// The chapters searched, with what a hit takes from them: of one novel, or of all (?1 NULL).
constexpr std::string_view places_sql =
    "SELECT ch.id, ch.chapter_number, ch.title, n.id, n.title"
    " FROM chapters ch JOIN novels n ON n.id = ch.novel_id"
    " WHERE (?1 IS NULL OR n.id = ?1)";

// The lowest and highest paragraph id, each end on its own: min(id) and max(id) in one SELECT scan
// a whole index.
constexpr std::string_view span_sql = "SELECT (SELECT min(id) FROM paragraphs), (SELECT max(id) FROM paragraphs)";

// The paragraphs of one slice of ids, the last first. Their chapters are looked up among the
// places, so that a row costs no join, and a paragraph of another novel is passed over before it
// is deciphered. Rows written in id order lie in their pages from the last to the first: read
// last first, a page is read from its start to its end, which the processor's prefetching
// follows far better.
constexpr std::string_view range_sql =
    "SELECT chapter_id, id, paragraph_number, text FROM paragraphs WHERE id BETWEEN ?1 AND ?2 ORDER BY id DESC";

// A range is read in slices of ids from its first on, each slice last id first: small at first,
// so that a page of common hits is found early and the later paragraphs are passed over, then
// wider, so that the slices cost little.
constexpr std::uint64_t first_slice = 32;
constexpr std::uint64_t widest_slice = 1024;

// Below this many ids the calling thread scans alone.
constexpr std::uint64_t smallest_shared_scan = 1024;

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

// A connection to read from, with its statements where they are kept beside it (null: prepared
// for each use).
struct Reader {
    sqlite3* connection = nullptr;
    Statement* range = nullptr;
    Statement* places = nullptr;
    Statement* span = nullptr;
};

// `kept` when there is one, else `sql` prepared into `prepared`. A kept statement is reset when
// `reset` ends, so that it holds no read transaction.
Result<Statement*> statement_for(sqlite3* connection, Statement* kept, std::optional<Statement>& prepared,
    std::string_view sql)
{
    if (kept)
        return kept;
    auto made = Statement::prepare(connection, sql);
    if (!made)
        return made.error();
    prepared = std::move(*made);
    return &*prepared;
}

struct ResetAtEnd {
    Statement* statement;
    ~ResetAtEnd() { statement->reset(); }
};

// What a hit takes from its chapter's row.
struct Place {
    std::int64_t chapter_id {};
    std::int64_t chapter_number {};
    std::string chapter_title;
    std::int64_t novel_id {};
    std::string novel_title;
};

std::optional<Place> read_place(Statement const& row)
{
    auto chapter_id = row.int64(0);
    auto chapter_number = row.int64(1);
    auto chapter_title = read_optional_text(row, 2);
    auto novel_id = row.int64(3);
    auto novel_title = row.text(4);
    if (!chapter_id || !chapter_number || !chapter_title || !novel_id || !novel_title)
        return std::nullopt;
    return Place { .chapter_id = *chapter_id, .chapter_number = *chapter_number,
        .chapter_title = chapter_title->value_or(std::string()), .novel_id = *novel_id,
        .novel_title = std::move(*novel_title) };
}

// The places of the chapters searched by chapter id; a chapter whose row cannot be read is left
// out, and so are its paragraphs. Read once a search, then shared by its threads.
class Places {
public:
    static Result<Places> read(Reader reader, std::optional<std::int64_t> novel_id)
    {
        std::optional<Statement> prepared;
        auto statement = statement_for(reader.connection, reader.places, prepared, places_sql);
        if (!statement)
            return statement.error();
        ResetAtEnd const reset_at_end { *statement };
        if (!(*statement)->bind_all(novel_id))
            return Error { "bind: " + error_text(reader.connection) };
        Places places;
        while ((*statement)->step() == Step::Row) {
            if (auto place = read_place(**statement))
                places.m_places.push_back(std::move(*place));
        }
        std::sort(places.m_places.begin(), places.m_places.end(),
            [](Place const& a, Place const& b) { return a.chapter_id < b.chapter_id; });
        return places;
    }

    Place const* find(std::int64_t chapter_id) const
    {
        auto found = std::lower_bound(m_places.begin(), m_places.end(), chapter_id,
            [](Place const& place, std::int64_t id) { return place.chapter_id < id; });
        return found != m_places.end() && found->chapter_id == chapter_id ? &*found : nullptr;
    }

private:
    std::vector<Place> m_places;
};

// A paragraph's place in reading order.
struct ReadingKey {
    std::int64_t chapter_number {};
    std::int64_t paragraph_number {};
    std::int64_t paragraph_id {};

    auto operator<=>(ReadingKey const&) const = default;
};

ReadingKey key_of(ScanHit const& hit) { return { hit.chapter_number, hit.paragraph_number, hit.paragraph_id }; }

bool reads_before(ScanHit const& a, ScanHit const& b) { return key_of(a) < key_of(b); }

// The place in reading order of the paragraph row (chapter_id, id, paragraph_number, text).
std::optional<ReadingKey> read_key(Statement const& row, Place const& place)
{
    auto paragraph_id = row.int64(1);
    auto paragraph_number = row.int64(2);
    if (!paragraph_id || !paragraph_number)
        return std::nullopt;
    return ReadingKey { place.chapter_number, *paragraph_number, *paragraph_id };
}

// The first `wanted` hits of a range in reading order: a heap whose top is the last of them.
class FirstHits {
public:
    explicit FirstHits(std::size_t wanted)
        : m_wanted(wanted)
    {
    }

    bool full() const { return m_hits.size() >= m_wanted; }

    // Whether a hit at `key` would be among them.
    bool has_room(ReadingKey const& key) const
    {
        return !full() || (!m_hits.empty() && key < key_of(m_hits.front()));
    }

    // Call only when has_room(key_of(hit)).
    void add(ScanHit hit)
    {
        if (m_hits.size() == m_wanted) {
            std::pop_heap(m_hits.begin(), m_hits.end(), reads_before);
            m_hits.pop_back();
        }
        m_hits.push_back(std::move(hit));
        std::push_heap(m_hits.begin(), m_hits.end(), reads_before);
    }

    std::vector<ScanHit>& hits() { return m_hits; }
    void clear() { m_hits.clear(); }

private:
    std::size_t m_wanted;
    std::vector<ScanHit> m_hits;
};

// What a hit's reading key must come before for the hit to be on the page, shared by a search's
// ranges: the last of a full range's first hits has `wanted` hits up to it, so no paragraph after
// it can come on the page, whichever range it lies in.
class PageBound {
public:
    // Lowers the bound to `key` when that comes before it; answers the bound.
    std::optional<ReadingKey> tighten(std::optional<ReadingKey> key)
    {
        std::lock_guard lock(m_mutex);
        if (key && (!m_key || *key < *m_key))
            m_key = key;
        return m_key;
    }

private:
    std::mutex m_mutex;
    std::optional<ReadingKey> m_key;
};

// Ids as offsets from the lowest, so that no span of 64-bit ids overflows.
std::uint64_t id_distance(std::int64_t from, std::int64_t to)
{
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

std::int64_t id_after(std::int64_t from, std::uint64_t distance)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + distance);
}

// Scans one range into `first`. The text is deciphered straight from the row into the thread's
// own buffer, which keeps its capacity from one search to the next.
Result<Done> scan_range(Reader reader, Places const& places, IdRange range, ScanMatcher const& matcher,
    PageBound& bound, FirstHits& first)
{
    std::optional<Statement> prepared;
    auto made = statement_for(reader.connection, reader.range, prepared, range_sql);
    if (!made)
        return made.error();
    Statement* const statement = *made;
    ResetAtEnd const reset_at_end { statement };
    thread_local std::string plain;
    thread_local std::string form;
    // The bound as last seen: taken up again after each slice, given on as the page fills.
    std::optional<ReadingKey> limit = bound.tighten(std::nullopt);
    auto const passed_over = [&](ReadingKey const& key) { return !first.has_room(key) || (limit && !(key < *limit)); };
    Place const* place = nullptr;
    std::optional<std::int64_t> place_chapter_id;
    std::uint64_t width = first_slice;
    for (std::int64_t low = range.first;; width = std::min(2 * width, widest_slice)) {
        bool const final = id_distance(low, range.last) < width;
        std::int64_t const high = final ? range.last : id_after(low, width - 1);
        statement->reset();
        if (!statement->bind_all(low, high))
            return Error { "bind: " + error_text(reader.connection) };
        Step step = Step::Done;
        while ((step = statement->step()) == Step::Row) {
            auto chapter_id = statement->int64(0);
            if (!chapter_id)
                continue;
            if (place_chapter_id != chapter_id) {
                place = places.find(*chapter_id);
                place_chapter_id = chapter_id;
            }
            if (!place)
                continue;
            // While there is room for any hit, the paragraph's place in the order waits for a match.
            std::optional<ReadingKey> key;
            if (first.full() || limit) {
                key = read_key(*statement, *place);
                if (!key || passed_over(*key))
                    continue;
            }
            auto stored = statement->blob_view(3);
            if (!stored)
                continue;
            // The tag is checked only for a text that may match: one ruled out unchecked stays out
            // when its stored bytes, which it reads as should the tag fail, are ruled out too.
            Deciphered deciphered = decipher_unchecked_into(*stored, plain);
            bool const plain_may_match = matcher.may_match(plain);
            if (deciphered == Deciphered::Unchecked) {
                if (!plain_may_match && !matcher.may_match(std::string_view(reinterpret_cast<char const*>(stored->data()), stored->size())))
                    continue;
                deciphered = finish_decipher(*stored, plain);
                if (deciphered == Deciphered::Authentic ? !plain_may_match : !matcher.may_match(plain))
                    continue;
            } else if (!plain_may_match) {
                continue;
            }
            form.clear();
            append_search_form(plain, form);
            if (!matcher.matches(form))
                continue;
            if (!key && !(key = read_key(*statement, *place)))
                continue;
            std::string text;
            // The matching trusted the tag; a foreign writer's authentic text that is not UTF-8
            // reads as the empty text everywhere else, so it is a hit only if that one is.
            if (deciphered == Deciphered::Authentic && !is_valid_utf8(plain)) {
                if (!matcher.may_match(text) || !matcher.matches(text))
                    continue;
            } else {
                text = plain;
            }
            first.add(ScanHit { .novel_id = place->novel_id, .novel_title = place->novel_title,
                .chapter_id = place->chapter_id, .chapter_number = place->chapter_number,
                .chapter_title = place->chapter_title, .paragraph_id = key->paragraph_id,
                .paragraph_number = key->paragraph_number, .text = std::move(text) });
            if (first.full())
                limit = bound.tighten(key_of(first.hits().front()));
        }
        // A failed step ends the range with the rows read so far.
        if (final || step == Step::Failed)
            return Done {};
        low = id_after(high, 1);
        limit = bound.tighten(std::nullopt);
    }
}

// A matching thread's own read-only connection to the file last searched and its range
// statement, kept for the next search of the same file (never shared between threads). Null
// when the file cannot be opened.
std::optional<Reader> reading_connection(FileId const& file)
{
    struct Kept {
        FileId file;
        ConnectionHandle connection;
        // Finalized before the connection closes.
        std::optional<Statement> range;
        std::optional<Statement> places;
        std::optional<Statement> span;

        Reader reader() { return Reader { connection.get(), &*range, &*places, &*span }; }
    };
    thread_local Kept kept;
    if (kept.connection && kept.file == file)
        return kept.reader();
    kept.range.reset();
    kept.places.reset();
    kept.span.reset();
    kept.connection.reset();
    sqlite3* opened = nullptr;
    int const status = sqlite3_open_v2(file.path.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    ConnectionHandle connection(opened);
    if (status != SQLITE_OK)
        return std::nullopt;
    watch_connection(connection.get());
    sqlite3_busy_timeout(connection.get(), 5000);
    // Pages come from the file mapped in memory: shared with the system's cache, not copied.
    (void)execute_batch(connection.get(), "PRAGMA mmap_size=1073741824;");
    auto range = Statement::prepare(connection.get(), range_sql);
    auto places = Statement::prepare(connection.get(), places_sql);
    auto span = Statement::prepare(connection.get(), span_sql);
    if (!range || !places || !span)
        return std::nullopt;
    kept.file = file;
    kept.range = std::move(*range);
    kept.places = std::move(*places);
    kept.span = std::move(*span);
    kept.connection = std::move(connection);
    return kept.reader();
}

enum class RangeState : std::uint8_t { Waiting, Done, NotRun };

// One search's ranges and what their scans found.
struct ScanJob {
    ScanJob(FileId file, Places const& places, ScanMatcher const& matcher, std::vector<IdRange> ranges,
        std::size_t wanted)
        : file(std::move(file))
        , places(places)
        , matcher(matcher)
        , ranges(std::move(ranges))
        , first(this->ranges.size(), FirstHits(wanted))
        , states(this->ranges.size(), RangeState::Waiting)
        , remaining(this->ranges.size())
    {
    }

    FileId file;
    Places const& places;
    ScanMatcher const& matcher;
    std::vector<IdRange> ranges;
    PageBound bound;
    std::vector<FirstHits> first;             // by range; each range written by one thread
    std::vector<RangeState> states;           // guarded by mutex
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t remaining;
    bool failed = false;

    // Scans range `index` with `reader` (none: leaves it to the caller's connection).
    void run(std::size_t index, std::optional<Reader> reader)
    {
        RangeState state = RangeState::NotRun;
        bool failure = false;
        if (reader) {
            try {
                if (scan_range(*reader, places, ranges[index], matcher, bound, first[index]))
                    state = RangeState::Done;
                else
                    first[index].clear();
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
// (the object is leaked on purpose, so that no thread is joined at exit). Only the first
// `limit` of them take ranges.
class ScanWorkers {
public:
    ScanWorkers()
    {
        for (std::size_t i = 0; i < matching_thread_count(); ++i) {
            try {
                std::thread(&ScanWorkers::work, this, i).detach();
                ++m_threads;
            } catch (std::system_error const&) {
                break;   // the threads started (or the calling thread alone) scan
            }
        }
    }

    std::size_t helpers() const
    {
        std::lock_guard lock(m_mutex);
        return std::min(m_threads, m_limit);
    }

    void limit(std::size_t count)
    {
        {
            std::lock_guard lock(m_mutex);
            m_limit = count;
        }
        m_ready.notify_all();
    }

    // Queues every range of `job`, waking the threads once.
    void submit(ScanJob* job)
    {
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < job->ranges.size(); ++i)
                m_queue.emplace_back(job, i);
        }
        m_ready.notify_all();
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
    void work(std::size_t number)
    {
        for (;;) {
            std::pair<ScanJob*, std::size_t> item;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty() && number < m_limit; });
                item = m_queue.front();
                m_queue.pop_front();
            }
            item.first->run(item.second, reading_connection(item.first->file));
        }
    }

    std::size_t m_threads = 0;
    std::size_t m_limit = SIZE_MAX;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<ScanJob*, std::size_t>> m_queue;
};

ScanWorkers& scan_workers()
{
    static ScanWorkers* workers = new ScanWorkers();
    return *workers;
}

// The lowest and highest paragraph id, or nothing when there is no paragraph.
Result<std::optional<IdRange>> id_span(Reader reader)
{
    std::optional<Statement> prepared;
    auto statement = statement_for(reader.connection, reader.span, prepared, span_sql);
    if (!statement)
        return statement.error();
    ResetAtEnd const reset_at_end { *statement };
    if ((*statement)->step() != Step::Row)
        return Error { "paragraph ids: " + error_text(reader.connection) };
    auto first = (*statement)->int64(0);
    auto last = (*statement)->int64(1);
    if (!first || !last)
        return std::optional<IdRange> {};
    return std::optional<IdRange> { IdRange { *first, *last } };
}

}

std::vector<IdRange> split_scan(IdRange all, std::size_t threads)
{
    if (all.last < all.first)
        return {};
    std::uint64_t const count = 4 * std::max<std::uint64_t>(threads, 1);
    std::uint64_t const width = id_distance(all.first, all.last) / count + 1;
    std::vector<IdRange> ranges;
    for (std::int64_t first = all.first;;) {
        bool const final = id_distance(first, all.last) < width;
        std::int64_t const last = final ? all.last : id_after(first, width - 1);
        ranges.push_back(IdRange { first, last });
        if (final)
            return ranges;
        first = id_after(last, 1);
    }
}

std::size_t scan_helper_count() { return scan_workers().helpers(); }

void limit_scan_helpers(std::size_t count) { scan_workers().limit(count); }

Result<std::vector<ScanHit>> scan_paragraphs(sqlite3* connection, std::optional<std::int64_t> novel_id,
    ScanMatcher const& matcher, std::size_t wanted)
{
    auto file = file_of(connection);
    // The calling thread reads as the matching threads do, through a kept read-only connection
    // with the file mapped in memory and its statements kept, when it can open one; otherwise
    // through its own.
    std::optional<Reader> const kept = file ? reading_connection(*file) : std::nullopt;
    Reader const caller = kept ? *kept : Reader { connection };
    auto span = id_span(caller);
    if (!span)
        return span.error();
    if (!*span || wanted == 0)
        return std::vector<ScanHit> {};
    auto places = Places::read(caller, novel_id);
    if (!places)
        return places.error();
    IdRange const all = **span;
    std::size_t const helpers = scan_workers().helpers();
    std::vector<ScanHit> hits;
    if (!file || id_distance(all.first, all.last) < smallest_shared_scan || helpers == 0) {
        FirstHits first(wanted);
        PageBound bound;
        if (auto scanned = scan_range(caller, *places, all, matcher, bound, first); !scanned)
            return scanned.error();
        hits = std::move(first.hits());
    } else {
        ScanJob job(std::move(*file), *places, matcher, split_scan(all, helpers + 1), wanted);
        scan_workers().submit(&job);
        // The caller scans too until no range is left to start.
        while (auto index = scan_workers().take_back(&job))
            job.run(*index, caller);
        {
            std::unique_lock lock(job.mutex);
            job.finished.wait(lock, [&] { return job.remaining == 0; });
        }
        if (job.failed)
            return Error { "matching failed" };
        // A range a thread could not scan (its connection would not open, or its statement
        // failed) is scanned here; a failure now is the search's.
        for (std::size_t i = 0; i < job.ranges.size(); ++i) {
            if (job.states[i] != RangeState::NotRun)
                continue;
            if (auto scanned = scan_range(Reader { connection }, *places, job.ranges[i], matcher, job.bound, job.first[i]); !scanned)
                return scanned.error();
        }
        for (auto& range : job.first) {
            for (auto& hit : range.hits())
                hits.push_back(std::move(hit));
        }
    }
    std::sort(hits.begin(), hits.end(), reads_before);
    if (hits.size() > wanted)
        hits.resize(wanted);
    return hits;
}

}
