// Writes a tiny model file for the end-to-end tests, with the tests' GGUF writer.
//   varno_tiny_model <path> [at-once|never|random] [seed]
#include "common/tiny_gguf.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

// Exits with 2 for bad arguments, before anything is written, with 1 when the file cannot be
// written, and with 0 on success.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: varno_tiny_model <path> [at-once|never|random] [seed]\n";
        return 2;
    }
    varno::testing::TinyModelOptions options;
    // Leaving the ending out is the same as passing random.
    std::string_view const ending = argc > 2 ? argv[2] : "random";
    if (ending == "at-once") {
        options.ending = varno::testing::TinyEnding::AtOnce;
    } else if (ending == "never") {
        options.ending = varno::testing::TinyEnding::Never;
    } else if (ending == "random") {
        options.ending = varno::testing::TinyEnding::Random;
    } else {
        std::cerr << "unknown ending: " << ending << '\n';
        return 2;
    }
    // Without this argument the seed preset in the options stays. Text that does not begin with a
    // number is read as 0.
    if (argc > 3)
        options.seed = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    if (!varno::testing::write_tiny_gguf(argv[1], options)) {
        std::cerr << "cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
