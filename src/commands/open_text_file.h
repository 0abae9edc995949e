#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/text_decoding.h"
#include "common/result.h"

namespace varno::commands {

// A file the author chose to import: its name (UTF-8, invalid bytes replaced) and its text, or
// none when its bytes are not text (decode_text_file).
struct ChosenTextFile {
    std::string name;
    std::optional<DecodedText> text;
};

// Files larger than this are refused before they are read.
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

// The chosen files by the slot the page chose them for (one per file box of the import page),
// kept here so that a file's text never crosses to the page and back: the page names the slot
// to import from. A slot holds the latest choice. Thread-safe.
class ChosenTextFiles {
public:
    // At most this many slots; a new slot beyond them replaces the slot chosen longest ago.
    static constexpr std::size_t max_slots = 4;

    void keep(std::string const& slot, ChosenTextFile file);
    // The slot's file, shared so that an import reads it without holding the store.
    std::shared_ptr<ChosenTextFile const> find(std::string const& slot) const;

private:
    struct Slot {
        std::shared_ptr<ChosenTextFile const> file;
        std::uint64_t chosen;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Slot> m_slots;
    std::uint64_t m_choices = 0;
};

// The application's chosen files.
ChosenTextFiles& chosen_text_files();

}
