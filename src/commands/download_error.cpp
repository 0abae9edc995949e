/*
 * Maps the reason a download stopped to the text its call rejects with: a fixed code for most
 * kinds, a composed one for HTTP statuses, the carried text for the rest.
 */
#include "commands/download_error.h"

namespace varno::commands {

std::string download_error_text(DownloadError const& error)
{
    switch (error.kind) {
    case DownloadStop::Paused:
        return "paused";
    case DownloadStop::Cancelled:
        return "cancelled";
    case DownloadStop::NoInternet:
        return "no_internet";
    case DownloadStop::NetworkError:
        return "network_err";
    case DownloadStop::Interrupted:
        return "download_interrupted";
    case DownloadStop::Invalid:
        return "download_invalid";
    case DownloadStop::HttpStatus:
        return "http_" + std::to_string(error.http_status);
    case DownloadStop::Running:
        return "download_running";
    // Falls out to the final return, as would a value that matches no case.
    case DownloadStop::System:
        break;
    }
    return error.what;
}

}
