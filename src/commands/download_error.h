#pragma once

#include <cstdint>
#include <string>

namespace varno::commands {

// Why "download_model" ended without its file in place.
enum class DownloadStop : std::uint8_t {
    Paused,       // "paused": the partial file keeps every piece written
    Cancelled,    // "cancelled": the partial file is deleted
    NoInternet,   // "no_internet": no connection, or the request did not go out
    NetworkError, // "network_err": any other failure before the answer
    Interrupted,  // "download_interrupted": the body broke off; the partial file keeps it
    Invalid,      // "download_invalid": the body is no whole model file; deleted
    HttpStatus,   // "http_" and the status: an answer outside 200 to 299
    Running,      // "download_running": another download runs
    System,       // the system's or the HTTP client's own text, in `what`
};

struct DownloadError {
    DownloadStop kind;
    long http_status { 0 }; // HttpStatus
    std::string what {};    // System
};

// The text the call rejects with.
std::string download_error_text(DownloadError const& error);

}
