#pragma once

#include <cstdint>
#include <span>
#include <variant>

namespace varno::commands {

// The length a GGUF file must have, read from its own layout: the header, the key-value pairs
// (for "general.alignment"), the tensor infos, then the end of the furthest tensor's data.
struct GgufLength {
    std::uint64_t data_end;  // end of the last tensor's data
    std::uint64_t alignment; // a writer may pad the file up to a multiple of this
};
// The bytes seen so far end inside the layout: at least `bytes` are needed to read further.
struct GgufNeedMore {
    std::uint64_t bytes;
};
// Not a GGUF file we can read (wrong magic or version, impossible counts, types or offsets).
struct GgufInvalid {
};
using GgufLayout = std::variant<GgufLength, GgufNeedMore, GgufInvalid>;

// Reads the layout from the first bytes of a file. Pure; no allocation beyond a few values.
GgufLayout read_gguf_layout(std::span<std::uint8_t const> head);

// True when a file of `size` bytes is the whole file: its data end, or padding up to alignment.
bool is_complete_gguf_size(GgufLength const& length, std::uint64_t size);

}
