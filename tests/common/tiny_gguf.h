#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varno::testing {

// How the model's answers end, steered through output.bias on the end-of-generation tokens.
enum class TinyEnding {
    Random,  // ends when the sampler happens to pick an end token; unbiased unless `arabic`
    AtOnce,  // the first sampled token ends the answer
    Never,   // the end tokens are never sampled
};

struct TinyModelOptions {
    std::string architecture { "qwen2" };
    TinyEnding ending { TinyEnding::AtOnce };
    int embedding_length { 32 };
    int block_count { 1 };
    int feed_forward_length { 64 };
    int head_count { 4 };
    int head_count_kv { 2 };
    // Byte-level vocabulary of our own (256 bytes, a few merges, 3 control tokens), or the
    // real Qwen2 vocabulary from llama.cpp's models/ggml-vocab-qwen2.gguf.
    bool real_vocabulary { false };
    // Answers mostly of Arabic words, with a paragraph break about every 20 tokens and, with
    // TinyEnding::Random, an end after about 80: the real vocabulary, with output.bias raising
    // its tokens of basic Arabic letters (qwen2 only).
    bool arabic { false };
    std::uint32_t seed { 1 };
};

// Writes a small model of architecture qwen2 (or `architecture`, with the same tensors) with
// ggml's gguf writer. False when the file cannot be written.
bool write_tiny_gguf(std::filesystem::path const& path, TinyModelOptions const& options = {});

}
