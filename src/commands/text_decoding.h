#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::commands {

// The encodings a text file for import is read in.
enum class TextEncoding {
    Utf8,
    Utf16Le,
    Utf16Be,
    Windows1256,
};

// "utf-8", "utf-16le", "utf-16be", "windows-1256": the names the import page shows notices for.
std::string_view encoding_name(TextEncoding encoding);

struct DecodedText {
    std::string text;   // UTF-8
    TextEncoding encoding;
};

// Reads a file's bytes as text. UTF-8 (its byte-order mark dropped) and UTF-16 with its mark are
// read as they say, refusing any invalid sequence; bytes that are not UTF-8 and carry no mark are
// read as Windows-1256, the usual legacy encoding of Arabic text. Text that then holds a
// replacement or NUL character is refused rather than imported as noise: nullopt.
std::optional<DecodedText> decode_text_file(std::string_view bytes);

}
