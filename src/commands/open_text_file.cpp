#include "commands/open_text_file.h"

#include "platform/file_dialogs.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace varno::io {

namespace fs = std::filesystem;

Result<std::optional<ChosenTextFile>> open_text_file()
{
    // GTK's patterns are case-sensitive; ".TXT" is a text file too.
    auto answer = platform::choose_open_path({ .filters = { { "Text", { "*.[tT][xX][tT]" } } } });
    if (!answer)
        return answer.error();
    if (!answer->has_value())
        return std::optional<ChosenTextFile>();
    fs::path const path = **answer;

    // Checked before opening: reading a pipe would wait for a writer that never comes.
    std::error_code error;
    auto const status = fs::status(path, error);
    if (error)
        return Error { error.message() };
    if (fs::is_directory(status))
        return Error { texts::is_directory };
    if (!fs::is_regular_file(status))
        return Error { texts::not_regular_file };
    auto const size = fs::file_size(path, error);
    if (error)
        return Error { error.message() };
    if (size > max_text_file_bytes)
        return Error { texts::too_large };

    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Error { std::error_code(errno, std::generic_category()).message() };
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (stream.gcount() != static_cast<std::streamsize>(bytes.size()))
        return Error { std::make_error_code(std::errc::io_error).message() };
    return std::optional<ChosenTextFile>(ChosenTextFile { .name = path.filename().string(), .bytes = std::move(bytes) });
}

std::string encode_base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        auto const n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16
            | static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8
            | static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    auto const rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}
