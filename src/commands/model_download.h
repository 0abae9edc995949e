#pragma once

#include "commands/download_error.h"
#include "common/app_handle.h"
#include "common/result.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varno::commands {

inline constexpr char const* default_model_file_name = "qwen2.5-3b-instruct-q4_k_m.gguf";
inline constexpr std::uint64_t EXPECTED_MODEL_SIZE = 1929903008;

// 0 run, 1 pause, 2 cancel: written by the pause and cancel commands, read by the download for
// every piece it receives. Relaxed loads and stores.
inline std::atomic<std::uint8_t> download_control { 0 };

// The models folder joined with the default file name and ".part".
std::filesystem::path partial_download_path();

// "partial_progress": {"downloaded": size of the partial file (0 when unreadable), "total"}.
nlohmann::json partial_progress();

// "discard_partial": true when the partial file was deleted.
bool discard_partial();

// The download address: the server setting (VARNO_MODEL_DOWNLOAD_BASE in the environment,
// else the build's default) followed by the file's path.
std::string model_download_url();

struct DownloadOptions {
    std::string url { model_download_url() };
    // A connection that delivers nothing for this long ends with "download_interrupted".
    std::chrono::seconds stall_limit { 60 };
};

// The one download that may run, claimed where "download_model" is called: the claim clears
// download_control, so that a pause or cancel sent after the call and before the download
// begins (on another thread) still counts. Released when destroyed.
class DownloadClaim {
public:
    static std::optional<DownloadClaim> take(); // nullopt while another download runs
    DownloadClaim(DownloadClaim&& other) noexcept;
    DownloadClaim& operator=(DownloadClaim&&) = delete;
    DownloadClaim(DownloadClaim const&) = delete;
    ~DownloadClaim();

private:
    DownloadClaim() = default;
    bool m_owner { true };
};

// "download_model": streams the default model file into the partial file (resuming it with a
// byte range), emits "model-download-progress", and moves the file into place once it is
// whole. The expected size is the server's (Content-Length, or the Content-Range total) until
// the file's GGUF header has arrived; from then on, when the server gave none or one that
// disagrees, the end of the tensor data that the header describes. Only a file whose layout
// says it is whole is installed: a shorter one stays for the next download to resume; a body
// that is no GGUF file, or is longer than its layout, is removed ("download_invalid") as soon
// as that shows. Pause and cancel act at any moment, also before the first byte.
// Otherwise why it stopped (download_error.h; Running while another download runs).
Result<Done, DownloadError> download_model(std::shared_ptr<AppHandle> app, DownloadOptions const& options = {});
// The same with the download claimed by the caller.
Result<Done, DownloadError> download_model(std::shared_ptr<AppHandle> app, DownloadClaim claim,
    DownloadOptions const& options = {});

}
