// varno-test-gguf: writes the tests' tiny model file for the end-to-end tests.
//
//   varno-test-gguf PATH [--pad-to BYTES] [--architecture NAME] [--ending at-once|never|random]
//                   [--embedding-length N] [--block-count N] [--arabic]
//
// --pad-to extends the file with zeros to BYTES (a sparse file where the file system allows),
// so that a model of a few hundred KB can stand for a file of gigabytes; the model still loads.
// --architecture writes the same tensors under another architecture name.
// --ending steers how the model's answers end (default at-once: at the first token; never: they
// run to the generation cap; random: when the sampler happens to pick an end token).
// --embedding-length and --block-count make a larger model, slower per token (defaults 32 and 1;
// the length a multiple of the 4 attention heads).
// --arabic makes the answers mostly Arabic words with some paragraph breaks, in the real Qwen2
// vocabulary; with --ending random they end after about 80 tokens.
#include "common/tiny_gguf.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

int usage()
{
    std::cerr << "usage: varno-test-gguf PATH [--pad-to BYTES] [--architecture NAME] [--ending at-once|never|random]"
                 " [--embedding-length N] [--block-count N] [--arabic]\n";
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::filesystem::path const path = argv[1];
    varno::testing::TinyModelOptions options;
    std::uintmax_t pad_to = 0;
    for (int i = 2; i < argc; ++i) {
        std::string_view const flag = argv[i];
        if (flag == "--arabic") {
            options.arabic = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        std::string_view const value = argv[++i];
        if (flag == "--pad-to") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pad_to);
            if (error != std::errc() || end != value.data() + value.size())
                return usage();
        } else if (flag == "--embedding-length" || flag == "--block-count") {
            int number = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (error != std::errc() || end != value.data() + value.size() || number < 1)
                return usage();
            if (flag == "--block-count")
                options.block_count = number;
            else if (number % options.head_count == 0)
                options.embedding_length = number;
            else
                return usage();
        } else if (flag == "--architecture") {
            options.architecture = value;
        } else if (flag == "--ending") {
            if (value == "at-once")
                options.ending = varno::testing::TinyEnding::AtOnce;
            else if (value == "never")
                options.ending = varno::testing::TinyEnding::Never;
            else if (value == "random")
                options.ending = varno::testing::TinyEnding::Random;
            else
                return usage();
        } else {
            return usage();
        }
    }
    if (!varno::testing::write_tiny_gguf(path, options)) {
        std::cerr << "varno-test-gguf: cannot write " << path << '\n';
        return 1;
    }
    std::error_code error;
    if (pad_to > std::filesystem::file_size(path, error) && !error)
        std::filesystem::resize_file(path, pad_to, error);
    if (error) {
        std::cerr << "varno-test-gguf: " << error.message() << '\n';
        return 1;
    }
    return 0;
}
