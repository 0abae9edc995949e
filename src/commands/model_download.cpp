#include "commands/model_download.h"

#include "ai/model_path.h"
#include "commands/gguf_layout.h"
#include "common/events.h"
#include "common/json_text.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <system_error>
#include <type_traits>
#include <utility>

namespace varno::commands {

namespace {

namespace fs = std::filesystem;

constexpr char const* model_url_path = "/orvak/qwen2.5-3b-instruct-q4_k_m.gguf";
constexpr std::size_t write_buffer_size = 1 << 20;
constexpr std::uint64_t progress_step = 1999999;
// The file's first bytes are kept until its layout can be read; a header larger than this
// (a model's vocabulary is a few MiB) is taken as no model file.
constexpr std::size_t head_limit = 64 << 20;

// libcurl is opened on the first download rather than linked: it and the dozen libraries it
// brings would otherwise be loaded and bound at every start, before the window shows.
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// The process's libcurl, or null when it cannot be opened. Opened once; never closed.
CurlLibrary const* curl_library()
{
    static CurlLibrary const* const library = []() -> CurlLibrary const* {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static CurlLibrary loaded;
        auto bind = [handle](auto& slot, char const* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            return slot != nullptr;
        };
        if (!bind(loaded.easy_init, "curl_easy_init") || !bind(loaded.easy_setopt, "curl_easy_setopt")
            || !bind(loaded.easy_perform, "curl_easy_perform") || !bind(loaded.easy_getinfo, "curl_easy_getinfo")
            || !bind(loaded.easy_cleanup, "curl_easy_cleanup"))
            return nullptr;
        return &loaded;
    }();
    return library;
}
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::atomic<bool> download_running { false };

DownloadError stopped(DownloadStop kind)
{
    return { .kind = kind };
}

DownloadError http_error(long status)
{
    return { .kind = DownloadStop::HttpStatus, .http_status = status };
}

DownloadError system_failure(int error_number)
{
    return { .kind = DownloadStop::System, .what = std::generic_category().message(error_number) };
}

DownloadError system_failure(std::error_code const& error)
{
    return { .kind = DownloadStop::System, .what = error.message() };
}

// "bytes first-last/total" or "bytes */total".
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> total;
};

std::optional<ContentRange> parse_content_range(std::string value)
{
    auto const prefix = std::string("bytes ");
    if (value.rfind(prefix, 0) != 0)
        return std::nullopt;
    value.erase(0, prefix.size());
    auto slash = value.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    ContentRange range;
    auto span = value.substr(0, slash);
    auto total = value.substr(slash + 1);
    try {
        if (span != "*")
            range.first = std::stoull(span.substr(0, span.find('-')));
        if (total != "*")
            range.total = std::stoull(total);
    } catch (...) {
        return std::nullopt;
    }
    return range;
}

// The first bytes of a file, at most `limit`.
std::string read_head(fs::path const& path, std::size_t limit)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::string head;
    if (!file)
        return head;
    head.resize(limit);
    head.resize(std::fread(head.data(), 1, limit, file.get()));
    return head;
}

GgufLayout read_layout(std::string_view head)
{
    return read_gguf_layout({ reinterpret_cast<std::uint8_t const*>(head.data()), head.size() });
}

class Download {
public:
    Download(AppHandle& app, fs::path partial, std::uint64_t resume_offset)
        : m_app(app)
        , m_partial(std::move(partial))
        , m_resume_offset(resume_offset)
    {
    }

    Result<Done, DownloadError> run(DownloadOptions const& options);

private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept;
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) noexcept;
    static int on_transfer(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;

    bool begin_body();                      // status checked, file opened, first event sent
    bool write_piece(char const* data, std::size_t length);
    bool stop_requested();
    void read_head_piece(char const* data, std::size_t length);
    void emit_progress();
    Result<Done, DownloadError> close_file(); // writes out the buffer
    Result<Done, DownloadError> finish();     // complete: checks and moves into place
    DownloadError remove_partial(DownloadError reason);

    AppHandle& m_app;
    fs::path m_partial;
    std::uint64_t m_resume_offset;
    CurlLibrary const* m_lib { nullptr };
    CURL* m_curl { nullptr };
    long m_status { 0 };
    std::optional<ContentRange> m_content_range;
    std::optional<std::uint64_t> m_announced_total;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::vector<char> m_buffer;
    bool m_started { false };
    std::uint64_t m_downloaded { 0 };
    std::uint64_t m_total { 0 };
    std::uint64_t m_reported { 0 };
    std::optional<DownloadError> m_stop; // why the transfer was ended from our side
    // The file's first bytes (from the partial file, then the body) until its layout is read.
    std::string m_head;
    std::size_t m_head_next_read { 0 };
    std::optional<GgufLength> m_layout;
};

std::size_t Download::on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) noexcept
{
    auto* self = static_cast<Download*>(self_pointer);
    try {
        std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0)
            self->m_content_range.reset(); // a new response (after a redirect)
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "content-range") {
                auto value = line.substr(colon + 1);
                auto first = value.find_first_not_of(" \t");
                auto last = value.find_last_not_of(" \t\r\n");
                if (first != std::string::npos)
                    self->m_content_range = parse_content_range(value.substr(first, last - first + 1));
            }
        }
    } catch (...) {
    }
    return size * count;
}

bool Download::stop_requested()
{
    switch (download_control.load(std::memory_order_relaxed)) {
    case 2:
        m_stop = stopped(DownloadStop::Cancelled);
        return true;
    case 1:
        m_stop = stopped(DownloadStop::Paused);
        return true;
    default:
        return false;
    }
}

int Download::on_transfer(void* self_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    // Also before the first byte and between pieces (libcurl calls this at least once a
    // second), so a pause or cancel never waits for a slow or silent server.
    auto* self = static_cast<Download*>(self_pointer);
    return self->m_stop || self->stop_requested() ? 1 : 0;
}

std::size_t Download::on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) noexcept
{
    auto* self = static_cast<Download*>(self_pointer);
    try {
        if (!self->m_started && !self->begin_body())
            return CURL_WRITEFUNC_ERROR;
        if (self->stop_requested())
            return CURL_WRITEFUNC_ERROR;
        if (!self->write_piece(data, size * count))
            return CURL_WRITEFUNC_ERROR;
        return size * count;
    } catch (...) {
        self->m_stop = stopped(DownloadStop::Interrupted);
        return CURL_WRITEFUNC_ERROR;
    }
}

bool Download::begin_body()
{
    m_started = true;
    m_lib->easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status);
    if (m_status < 200 || m_status > 299) {
        m_stop = http_error(m_status);
        return false;
    }
    curl_off_t length = -1;
    m_lib->easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    bool const resuming = m_resume_offset > 0 && m_status == 206;
    if (resuming) {
        // A body that does not start where the partial file ends cannot be appended.
        if (!m_content_range || m_content_range->first != m_resume_offset) {
            m_stop = stopped(DownloadStop::Interrupted);
            return false;
        }
        if (length >= 0) {
            m_total = m_resume_offset + static_cast<std::uint64_t>(length);
            // Two announcements that disagree announce nothing: the file's layout decides.
            if (!m_content_range->total || *m_content_range->total == m_total)
                m_announced_total = m_total;
        } else {
            m_total = m_resume_offset + (EXPECTED_MODEL_SIZE > m_resume_offset ? EXPECTED_MODEL_SIZE - m_resume_offset : 0);
            m_announced_total = m_content_range->total;
        }
        m_downloaded = m_resume_offset;
        m_head = read_head(m_partial, std::min<std::uint64_t>(m_resume_offset, head_limit));
        if (m_head.size() != std::min<std::uint64_t>(m_resume_offset, head_limit)) {
            m_stop = stopped(DownloadStop::Interrupted);
            return false;
        }
        read_head_piece(nullptr, 0);
        if (m_stop)
            return false;
    } else {
        if (length >= 0) {
            m_total = static_cast<std::uint64_t>(length);
            m_announced_total = m_total;
        } else {
            m_total = EXPECTED_MODEL_SIZE;
        }
        m_downloaded = 0;
    }
    m_file.reset(std::fopen(m_partial.c_str(), resuming ? "ab" : "wb"));
    if (!m_file) {
        m_stop = system_failure(errno);
        return false;
    }
    m_buffer.resize(write_buffer_size);
    std::setvbuf(m_file.get(), m_buffer.data(), _IOFBF, m_buffer.size());
    emit_progress();
    return true;
}

bool Download::write_piece(char const* data, std::size_t length)
{
    if (std::fwrite(data, 1, length, m_file.get()) != length) {
        m_stop = system_failure(errno);
        return false;
    }
    m_downloaded += length;
    read_head_piece(data, length);
    // A body that has passed the end its layout gives is no model file either.
    if (!m_stop && m_layout && m_downloaded > m_layout->data_end && !is_complete_gguf_size(*m_layout, m_downloaded))
        m_stop = stopped(DownloadStop::Invalid);
    if (m_stop) // the body is no model file: no reason to fetch the rest
        return false;
    if (m_downloaded - m_reported > progress_step)
        emit_progress();
    return true;
}

// Keeps the file's first bytes and reads its layout as soon as they hold it (trying again
// each time the bytes it lacked, and at least twice as many, have arrived). The size that the
// layout gives replaces a missing announcement, or one that disagrees with it.
void Download::read_head_piece(char const* data, std::size_t length)
{
    if (m_layout)
        return;
    m_head.append(data, std::min(length, head_limit - m_head.size()));
    if (m_head.size() < m_head_next_read && m_head.size() < head_limit)
        return;
    auto layout = read_layout(m_head);
    if (auto* need = std::get_if<GgufNeedMore>(&layout)) {
        if (m_head.size() >= head_limit) {
            m_stop = stopped(DownloadStop::Invalid);
            return;
        }
        m_head_next_read = std::max<std::uint64_t>(need->bytes, 2 * m_head.size());
        return;
    }
    if (std::holds_alternative<GgufInvalid>(layout)) {
        m_stop = stopped(DownloadStop::Invalid);
        return;
    }
    m_layout = std::get<GgufLength>(layout);
    if (!m_announced_total || !is_complete_gguf_size(*m_layout, *m_announced_total))
        m_total = m_layout->data_end;
    m_head = {};
}

void Download::emit_progress()
{
    nlohmann::json payload = { { "downloaded", m_downloaded }, { "total", m_total } };
    m_app.emit(events::model_download_progress, compact_json(payload));
    m_reported = m_downloaded;
}

Result<Done, DownloadError> Download::close_file()
{
    if (!m_file)
        return Done {};
    bool flushed = std::fflush(m_file.get()) == 0;
    int error = errno;
    bool closed = std::fclose(m_file.release()) == 0;
    if (!flushed || !closed)
        return system_failure(flushed ? errno : error);
    return Done {};
}

DownloadError Download::remove_partial(DownloadError reason)
{
    std::error_code ignored;
    fs::remove(m_partial, ignored);
    return reason;
}

// The body has ended without an error. It is installed only when the file's own layout says
// that it is whole: a shorter file stays as the partial file for the next download to resume;
// a file that is no model, or longer than its layout, is removed.
Result<Done, DownloadError> Download::finish()
{
    std::error_code error;
    auto size = fs::file_size(m_partial, error);
    if (error)
        return system_failure(error);
    if (!m_layout) {
        auto layout = read_layout(read_head(m_partial, head_limit));
        if (std::holds_alternative<GgufInvalid>(layout))
            return remove_partial(stopped(DownloadStop::Invalid));
        if (auto* need = std::get_if<GgufNeedMore>(&layout))
            return need->bytes > size ? stopped(DownloadStop::Interrupted) : remove_partial(stopped(DownloadStop::Invalid));
        m_layout = std::get<GgufLength>(layout);
    }
    if (size < m_layout->data_end)
        return stopped(DownloadStop::Interrupted);
    if (!is_complete_gguf_size(*m_layout, size))
        return remove_partial(stopped(DownloadStop::Invalid));
    fs::rename(m_partial, ai::models_dir() / default_model_file_name, error);
    if (error)
        return system_failure(error);
    m_total = size;
    m_downloaded = size;
    emit_progress();
    return Done {};
}

Result<Done, DownloadError> Download::run(DownloadOptions const& options)
{
    m_lib = curl_library();
    if (!m_lib)
        return DownloadError { .kind = DownloadStop::System, .what = "the HTTP client could not be loaded" };
    std::unique_ptr<CURL, decltype(m_lib->easy_cleanup)> curl(m_lib->easy_init(), m_lib->easy_cleanup);
    if (!curl)
        return DownloadError { .kind = DownloadStop::System, .what = "the HTTP client could not be created" };
    m_curl = curl.get();
    m_lib->easy_setopt(m_curl, CURLOPT_URL, options.url.c_str());
    m_lib->easy_setopt(m_curl, CURLOPT_USERAGENT, "VarnoNovels/1.0.0");
    m_lib->easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    m_lib->easy_setopt(m_curl, CURLOPT_FAILONERROR, 0L); // the status is read when the body begins
    m_lib->easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    m_lib->easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    m_lib->easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    m_lib->easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &Download::on_header);
    m_lib->easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
    m_lib->easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Download::on_body);
    m_lib->easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    m_lib->easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    m_lib->easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &Download::on_transfer);
    m_lib->easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    auto range = std::to_string(m_resume_offset) + "-";
    if (m_resume_offset > 0)
        m_lib->easy_setopt(m_curl, CURLOPT_RANGE, range.c_str());

    CURLcode code = m_lib->easy_perform(m_curl);
    if (code == CURLE_OK && !m_started) // an empty body: the head is all there is
        begin_body();
    if (!m_started || (m_status < 200 || m_status > 299)) {
        m_lib->easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status);
        if (m_status == 416) {
            // The partial file may already hold the whole file.
            if (m_content_range && m_content_range->total && !m_content_range->first) {
                std::error_code error;
                auto size = fs::file_size(m_partial, error);
                if (!error && size == *m_content_range->total && finish())
                    return Done {};
            }
            return remove_partial(http_error(416));
        }
        if (m_status != 0 && (m_status < 200 || m_status > 299))
            return http_error(m_status);
    }
    if (m_stop) {
        switch (m_stop->kind) {
        case DownloadStop::Paused:
            (void)close_file(); // a failed flush loses only the buffer; the pause stands
            return *m_stop;
        case DownloadStop::Cancelled:
        case DownloadStop::Invalid:
            (void)close_file();
            return remove_partial(*m_stop);
        default:
            break;
        }
    }
    auto closed = close_file();
    if (m_stop)
        return *m_stop;
    if (code != CURLE_OK) {
        if (m_started)
            return stopped(DownloadStop::Interrupted);
        switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_SEND_ERROR:
            return stopped(DownloadStop::NoInternet);
        default:
            return stopped(DownloadStop::NetworkError);
        }
    }
    if (!closed)
        return closed.error();
    return finish();
}

}

fs::path partial_download_path()
{
    return ai::models_dir() / (std::string(default_model_file_name) + ".part");
}

nlohmann::json partial_progress()
{
    std::error_code error;
    auto size = fs::file_size(partial_download_path(), error);
    return { { "downloaded", error ? 0 : size }, { "total", EXPECTED_MODEL_SIZE } };
}

bool discard_partial()
{
    std::error_code error;
    return fs::remove(partial_download_path(), error) && !error;
}

std::string model_download_url()
{
    char const* base = std::getenv("VARNO_MODEL_DOWNLOAD_BASE");
    return std::string(base && *base ? base : VARNO_MODEL_DOWNLOAD_BASE) + model_url_path;
}

std::optional<DownloadClaim> DownloadClaim::take()
{
    bool expected = false;
    if (!download_running.compare_exchange_strong(expected, true))
        return std::nullopt;
    download_control.store(0, std::memory_order_relaxed);
    return DownloadClaim();
}

DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept
    : m_owner(std::exchange(other.m_owner, false))
{
}

DownloadClaim::~DownloadClaim()
{
    if (m_owner)
        download_running.store(false);
}

Result<Done, DownloadError> download_model(std::shared_ptr<AppHandle> app, DownloadOptions const& options)
{
    auto claim = DownloadClaim::take();
    if (!claim)
        return stopped(DownloadStop::Running);
    return download_model(std::move(app), std::move(*claim), options);
}

Result<Done, DownloadError> download_model(std::shared_ptr<AppHandle> app, DownloadClaim /* held until it ends */,
    DownloadOptions const& options)
{
    std::error_code error;
    fs::create_directories(ai::models_dir(), error);
    if (error)
        return system_failure(error);
    auto const partial = partial_download_path();
    auto size = fs::file_size(partial, error);
    Download download(*app, partial, error ? 0 : size);
    return download.run(options);
}

}
