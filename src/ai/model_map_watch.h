#pragma once

#include <filesystem>
#include <optional>

namespace varno::ai {

// llama.cpp maps the model file. When the file shrinks behind the program's back, the next read
// of a page past its new end raises SIGBUS, which would end the process and the author's unsaved
// text with it. While a watch lives, such a fault inside a mapping of the watched file is
// answered by mapping zero pages over the rest of that mapping and is recorded: the thread that
// read (the worker or one of llama.cpp's own) goes on with zeros, and the worker gives the model
// up at its next check (model_map_lost). The handler does not jump anywhere, so no thread is
// left in the middle of llama.cpp's work. Every other SIGBUS keeps its usual outcome.
//
// One watch at a time: only the worker that holds the llama.cpp backend starts one.
class ModelMapWatch {
public:
    // Watches the file that `path` names now (links followed). nullopt when the file cannot be
    // read or the handler cannot be installed.
    static std::optional<ModelMapWatch> start(std::filesystem::path const& path);
    ModelMapWatch(ModelMapWatch&& other) noexcept;
    ModelMapWatch& operator=(ModelMapWatch&&) = delete;
    ModelMapWatch(ModelMapWatch const&) = delete;
    ~ModelMapWatch();

private:
    ModelMapWatch() = default;
    bool m_owner { true };
};

// Whether part of the watched model's mapping has been lost (and read as zeros) since its watch
// started; false while no watch lives. Any thread; checked after every decode.
bool model_map_lost();

}
