#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "common/command_response.h"
#include "common/result.h"

namespace varno::commands {

// The four save commands. Each builds its file in memory, asks for a path with the save
// dialog and writes the file there (through a temporary file renamed into place). Answers:
// success true with the written path as `data`; success false with `data` "cancelled" when
// the author dismissed the dialog. An Error (the dialog's, the builder's or the write's text)
// rejects the call. Safe to run on any thread; they share no state.
Result<CommandResponse> save_txt_file(std::string const& content, std::string const& filename);
Result<CommandResponse> save_docx_file(std::string const& content, std::string const& filename,
    std::string const& lang);
Result<CommandResponse> save_epub_file(std::string const& content, std::string const& filename,
    std::string const& lang);

// `now` gives the time whose local date the book carries.
using Clock = std::function<std::time_t()>;
Result<CommandResponse> save_fb2_file(std::string const& content, std::string const& filename,
    std::string const& lang, Clock const& now = [] { return std::time(nullptr); });

}
