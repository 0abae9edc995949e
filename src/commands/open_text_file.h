#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace varno::io {

// A file the author chose to import: its name (UTF-8, invalid bytes replaced) and its bytes as
// they are on disk. The page decides the encoding, so no byte is reinterpreted here.
struct ChosenTextFile {
    std::string name;
    std::string bytes;
};

// Files larger than this are refused before they are read: their text could not cross the
// bridge to the page and back.
inline constexpr std::size_t max_text_file_bytes = 64u << 20;

// Why a chosen path is refused before it is read; the page words each its own way.
namespace texts {
inline constexpr char const* too_large = "too_large";
inline constexpr char const* is_directory = "is_directory";
inline constexpr char const* not_regular_file = "not_regular_file"; // a pipe, socket or device
}

// Asks for a ".txt" file with the open dialog and reads it whole. nullopt when the author
// dismissed the dialog; an Error when it cannot be read: one of `texts` above, or the system's
// text. Blocks until the author answers: call it off the main thread.
Result<std::optional<ChosenTextFile>> open_text_file();

// Standard base64 with padding, the form the page's atob() reads.
std::string encode_base64(std::string_view bytes);

}
