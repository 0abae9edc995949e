/*
 * Writes a tiny language model with random weights that llama.cpp can load, for tests that need
 * answers without a real model. write_tiny_gguf picks a vocabulary, either built here or read from
 * llama.cpp's Qwen2 file, stores the metadata and tokenizer in a gguf context, then creates the
 * tensors in a ggml context and writes both out. What the model says is steered by output.bias
 * alone: large values on the end tokens decide when an answer stops, and arabic_bias computes
 * values that favour Arabic words. The token's index in the vocabulary is its id throughout.
 */
#include "tiny_gguf.h"

#include "common/utf8.h"

#include <ggml.h>
#include <gguf.h>

#include <cmath>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace varno::testing {

namespace {

// tokens and types run in parallel, and the index is the token id. Each merge is two pieces joined
// by a space, earlier ones ranking higher in byte-pair encoding.
struct Vocabulary {
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::int32_t end_of_text { 0 };
    std::vector<std::int32_t> end_tokens; // every token the vocabulary treats as an answer's end
};

// GPT-2's byte-to-character table: printable bytes stand for themselves, the others are
// shifted above U+0100.
std::vector<std::string> byte_characters()
{
    std::vector<std::string> table(256);
    int shifted = 0;
    for (int byte = 0; byte < 256; ++byte) {
        bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174 && byte <= 255);
        // Bytes 0 to 32 are the first 33 to be shifted, so a newline (10) becomes U+010A and a
        // space (32) becomes U+0120. With 68 shifted bytes the highest code is U+0143.
        char32_t code = printable ? static_cast<char32_t>(byte) : 256u + static_cast<char32_t>(shifted++);
        table[static_cast<std::size_t>(byte)] = varno::utf8_of(code);
    }
    return table;
}

// Gives 263 tokens: the byte characters at 0 to 255, four merged pieces at 256 to 259 and three
// control tokens at 260 to 262.
Vocabulary own_vocabulary()
{
    Vocabulary vocabulary;
    auto bytes = byte_characters();
    for (auto const& character : bytes) {
        vocabulary.tokens.push_back(character);
        vocabulary.types.push_back(1);
    }
    // Merges are written in mapped characters, and a real space would be taken for the separator
    // between the two halves.
    std::string const space = bytes[' '];
    // "th" must come before "th" + "e", which builds on it. Each merged result is also added as a
    // token, since a merge needs an id for what it produces.
    for (auto [left, right] : { std::pair { std::string("t"), std::string("h") }, { "th", "e" }, { space, "t" }, { "i", "n" } }) {
        vocabulary.merges.push_back(left + " " + right);
        vocabulary.tokens.push_back(left + right);
        vocabulary.types.push_back(1);
    }
    vocabulary.end_of_text = static_cast<std::int32_t>(vocabulary.tokens.size());
    for (char const* special : { "<|endoftext|>", "<|im_start|>", "<|im_end|>" }) {
        vocabulary.tokens.push_back(special);
        // Type 3 marks a control token in llama.cpp, type 1 a normal one.
        vocabulary.types.push_back(3);
    }
    // The + 2 relies on the order of the list above: 260 is <|endoftext|> and 262 is <|im_end|>.
    vocabulary.end_tokens = { vocabulary.end_of_text, vocabulary.end_of_text + 2 };
    return vocabulary;
}

// Appends to the vocabulary given, which should be empty so that indexes match ids. The checks for
// the file and its three keys come before the first append, so false leaves it unchanged.
bool real_vocabulary(Vocabulary& vocabulary)
{
    auto path = std::string(VARNO_LLAMA_SOURCE) + "/models/ggml-vocab-qwen2.gguf";
    // With no ggml context asked for, only the metadata is read.
    gguf_init_params params { /*no_alloc =*/true, /*ctx =*/nullptr };
    std::unique_ptr<gguf_context, decltype(&gguf_free)> source(gguf_init_from_file(path.c_str(), params), gguf_free);
    if (!source)
        return false;
    auto tokens = gguf_find_key(source.get(), "tokenizer.ggml.tokens");
    auto types = gguf_find_key(source.get(), "tokenizer.ggml.token_type");
    auto merges = gguf_find_key(source.get(), "tokenizer.ggml.merges");
    // gguf_find_key gives a negative index for a missing key.
    if (tokens < 0 || types < 0 || merges < 0)
        return false;
    std::size_t n = gguf_get_arr_n(source.get(), tokens);
    auto const* type_data = static_cast<std::int32_t const*>(gguf_get_arr_data(source.get(), types));
    for (std::size_t i = 0; i < n; ++i) {
        // Copied into a std::string, because the source context is freed on return.
        vocabulary.tokens.push_back(gguf_get_arr_str(source.get(), tokens, i));
        vocabulary.types.push_back(type_data[i]);
        auto const& text = vocabulary.tokens.back();
        if (text == "<|endoftext|>")
            vocabulary.end_of_text = static_cast<std::int32_t>(i);
        if (text == "<|endoftext|>" || text == "<|im_end|>")
            vocabulary.end_tokens.push_back(static_cast<std::int32_t>(i));
    }
    for (std::size_t i = 0, m = gguf_get_arr_n(source.get(), merges); i < m; ++i)
        vocabulary.merges.push_back(gguf_get_arr_str(source.get(), merges, i));
    return true;
}

// Whether a byte-level token reads as an optional leading space and one or more basic Arabic
// letters (U+0621 to U+063A, U+0641 to U+064A: no tatweel, diacritics, digits or punctuation).
// byte_of maps the code points of byte_characters() back to their bytes (-1 elsewhere).
bool arabic_piece(std::string_view token, std::vector<int> const& byte_of)
{
    std::string text;
    for (std::size_t at = 0; at < token.size();) {
        auto c = varno::next_code_point(token, at);
        if (c < 0 || static_cast<std::size_t>(c) >= byte_of.size() || byte_of[static_cast<std::size_t>(c)] < 0)
            return false;
        text.push_back(static_cast<char>(byte_of[static_cast<std::size_t>(c)]));
    }
    std::size_t at = text.starts_with(' ') ? 1 : 0;
    // An empty token or a lone space has no letter.
    if (at == text.size())
        return false;
    // Second pass: decode the recovered bytes as UTF-8 and require a letter each time. Control
    // tokens such as <|im_end|> get through the first pass as plain ASCII and are refused here.
    while (at < text.size()) {
        auto c = varno::next_code_point(text, at);
        if (!((c >= 0x621 && c <= 0x63A) || (c >= 0x641 && c <= 0x64A)))
            return false;
    }
    return true;
}

// output.bias for answers of Arabic words, for the app's sampler (src/ai/generation.cpp:
// repetition penalty, temperature 0.7, top-p 0.9) on the model's own logits near 0. False when
// the vocabulary has no Arabic letter tokens.
bool arabic_bias(float* values, Vocabulary const& vocabulary, TinyEnding ending)
{
    auto characters = byte_characters();
    // 512 entries cover the highest mapped code point, U+0143; the ones not filled stay -1.
    std::vector<int> byte_of(512, -1);
    for (int byte = 0; byte < 256; ++byte) {
        std::size_t at = 0;
        byte_of[static_cast<std::size_t>(varno::next_code_point(characters[static_cast<std::size_t>(byte)], at))] = byte;
    }
    std::vector<std::size_t> letters;
    // The vocabulary size stands for "no such token", as no id can reach it.
    std::size_t paragraph = vocabulary.tokens.size();
    for (std::size_t id = 0; id < vocabulary.tokens.size(); ++id) {
        if (arabic_piece(vocabulary.tokens[id], byte_of))
            letters.push_back(id);
        else if (vocabulary.tokens[id] == characters['\n'] + characters['\n'])
            paragraph = id;
    }
    // At temperature T a logit x weighs e^(x/T). "\n\n" sits at 0, where the repetition penalty
    // (a factor on the logit) leaves it, and must come one time in 20 against the N letter tokens
    // at a each: a = -T ln(N p_break / p_letter); the end tokens share p_end / p_break of its
    // e^0. p_break and p_end are 0.9 of their aims (1/20, 1/80): top-p 0.9 drops the last tenth
    // of the mass, all of it letters, which brings them back up.
    double const temperature = 0.7;
    double const p_break = 0.9 / 20;
    double const p_end = 0.9 / 80;
    double const p_letter = 1 - p_break - p_end;
    if (letters.empty())
        return false;
    double const n = static_cast<double>(letters.size());
    // With N = 1000 letter tokens: 1000 * 0.045 / 0.94375 is about 47.7, its logarithm 3.86, so
    // each letter gets about -2.7. Together they then weigh about 21 times the paragraph break.
    auto const letter = static_cast<float>(-temperature * std::log(n * p_break / p_letter));
    // The low value goes to the whole vocabulary first; the steps below overwrite the tokens that
    // may appear, so this loop must stay ahead of them.
    for (std::size_t id = 0; id < vocabulary.tokens.size(); ++id)
        values[id] = letter - 10.0f; // out of reach: e^(-10/T) against N letter tokens
    for (auto id : letters)
        values[id] = letter;
    if (paragraph < vocabulary.tokens.size())
        values[paragraph] = 0.0f;
    if (ending == TinyEnding::Random) {
        // p_end / p_break is 1/4, so two end tokens get 1/8 each and a bias of 0.7 * ln(1/8),
        // about -1.46. With the other endings the caller sets these tokens itself.
        auto const share = p_end / p_break / static_cast<double>(vocabulary.end_tokens.size());
        for (auto id : vocabulary.end_tokens)
            values[id] = static_cast<float>(temperature * std::log(share));
    }
    return true;
}

// The pointers borrow from values, which must stay unchanged until gguf has copied the strings.
void set_strings(gguf_context* gguf, char const* key, std::vector<std::string> const& values)
{
    std::vector<char const*> pointers;
    pointers.reserve(values.size());
    for (auto const& value : values)
        pointers.push_back(value.c_str());
    gguf_set_arr_str(gguf, key, pointers.data(), pointers.size());
}

}

// Returns false as well for options that do not fit together, an unreadable vocabulary or a failed
// allocation, in each case before the output file is opened.
bool write_tiny_gguf(std::filesystem::path const& path, TinyModelOptions const& options)
{
    bool const qwen2 = options.architecture == "qwen2";
    // Arabic answers depend on output.bias, which is written for qwen2 alone.
    if (options.arabic && !qwen2)
        return false;
    Vocabulary vocabulary;
    // The built-in vocabulary has no token holding a whole Arabic letter, so Arabic needs the real
    // one.
    if (options.real_vocabulary || options.arabic) {
        if (!real_vocabulary(vocabulary))
            return false;
    } else {
        vocabulary = own_vocabulary();
    }
    std::int64_t const n_vocab = static_cast<std::int64_t>(vocabulary.tokens.size());
    std::int64_t const n_embd = options.embedding_length;
    std::int64_t const n_ff = options.feed_forward_length;
    // With the defaults a head is 32 / 4 = 8 wide, and two key/value heads make those projections
    // 16 wide.
    std::int64_t const head_dim = n_embd / options.head_count;
    std::int64_t const n_embd_kv = head_dim * options.head_count_kv;
    // For another architecture this is false, so options.ending has no effect there.
    bool const bias = qwen2 && (options.arabic || options.ending != TinyEnding::Random);

    // Counts the elements of the tensors added below, with the optional biases always included, so
    // it is an upper bound: 18055 floats for the defaults with the built-in vocabulary. A new
    // tensor must be added here too, or the context may run out of memory.
    std::size_t floats = static_cast<std::size_t>(n_vocab * n_embd + n_embd + n_vocab
        + options.block_count * (2 * n_embd + n_embd * n_embd * 2 + n_embd * n_embd_kv * 2 + n_embd + 2 * n_embd_kv + 3 * n_embd * n_ff));
    // The 1024 overheads pay for tensor headers and alignment. A qwen2 block takes 12 tensors and
    // the rest of the model at most 3, so a very large block_count would outgrow them.
    ggml_init_params memory { /*mem_size =*/floats * sizeof(float) + 1024 * ggml_tensor_overhead(),
        /*mem_buffer =*/nullptr, /*no_alloc =*/false };
    std::unique_ptr<ggml_context, decltype(&ggml_free)> tensors(ggml_init(memory), ggml_free);
    if (!tensors)
        return false;
    // Declared after tensors and so freed first; the gguf context points into the tensors' memory
    // and does not own it.
    std::unique_ptr<gguf_context, decltype(&gguf_free)> gguf(gguf_init_empty(), gguf_free);

    auto const& arch = options.architecture;
    auto key = [&](char const* suffix) { return arch + "." + suffix; };
    gguf_set_val_str(gguf.get(), "general.architecture", arch.c_str());
    gguf_set_val_str(gguf.get(), "general.name", "tiny");
    gguf_set_val_u32(gguf.get(), key("context_length").c_str(), 32768);
    gguf_set_val_u32(gguf.get(), key("embedding_length").c_str(), static_cast<std::uint32_t>(n_embd));
    gguf_set_val_u32(gguf.get(), key("block_count").c_str(), static_cast<std::uint32_t>(options.block_count));
    gguf_set_val_u32(gguf.get(), key("feed_forward_length").c_str(), static_cast<std::uint32_t>(n_ff));
    gguf_set_val_u32(gguf.get(), key("attention.head_count").c_str(), static_cast<std::uint32_t>(options.head_count));
    gguf_set_val_u32(gguf.get(), key("attention.head_count_kv").c_str(), static_cast<std::uint32_t>(options.head_count_kv));
    gguf_set_val_f32(gguf.get(), key("attention.layer_norm_rms_epsilon").c_str(), 1e-6f);
    gguf_set_val_f32(gguf.get(), key("rope.freq_base").c_str(), 1000000.0f);
    gguf_set_val_str(gguf.get(), "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(gguf.get(), "tokenizer.ggml.pre", "qwen2");
    set_strings(gguf.get(), "tokenizer.ggml.tokens", vocabulary.tokens);
    gguf_set_arr_data(gguf.get(), "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocabulary.types.data(), vocabulary.types.size());
    set_strings(gguf.get(), "tokenizer.ggml.merges", vocabulary.merges);
    gguf_set_val_u32(gguf.get(), "tokenizer.ggml.bos_token_id", static_cast<std::uint32_t>(vocabulary.end_of_text));
    gguf_set_val_u32(gguf.get(), "tokenizer.ggml.eos_token_id", static_cast<std::uint32_t>(vocabulary.end_of_text));
    gguf_set_val_u32(gguf.get(), "tokenizer.ggml.padding_token_id", static_cast<std::uint32_t>(vocabulary.end_of_text));
    // A start token id is given above, but this keeps the tokenizer from putting it before a
    // prompt.
    gguf_set_val_bool(gguf.get(), "tokenizer.ggml.add_bos_token", false);

    // Weights are drawn in the order of the add calls, so the same options repeat the same model,
    // and moving or adding a random tensor changes those after it.
    std::mt19937 random(options.seed);
    std::normal_distribution<float> weight(0.0f, 0.02f);
    // Creates, fills and registers one tensor; an ne1 of 0 makes it one-dimensional. gguf keeps
    // the data pointer rather than a copy, so values written through the returned pointer
    // afterwards still reach the file.
    auto add = [&](std::string const& name, std::int64_t ne0, std::int64_t ne1, float fill, bool random_fill) {
        ggml_tensor* tensor = ne1 > 0 ? ggml_new_tensor_2d(tensors.get(), GGML_TYPE_F32, ne0, ne1)
                                      : ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, ne0);
        ggml_set_name(tensor, name.c_str());
        auto* data = static_cast<float*>(tensor->data);
        for (std::int64_t i = 0, n = ggml_nelements(tensor); i < n; ++i)
            data[i] = random_fill ? weight(random) : fill;
        gguf_add_tensor(gguf.get(), tensor);
        return data;
    };
    // No output.weight is written, and llama.cpp then uses this table as the output projection for
    // qwen2. Against a normalised state of 32 values, weights of deviation 0.02 give logits of
    // only about 0.1, which any sizeable bias outweighs.
    add("token_embd.weight", n_embd, n_vocab, 0, true);
    add("output_norm.weight", n_embd, 0, 1.0f, false);
    if (bias) {
        float* values = add("output.bias", n_vocab, 0, 0.0f, false);
        // Runs before the ending is applied, because it writes the whole tensor and would erase
        // the end tokens' values.
        if (options.arabic && !arabic_bias(values, vocabulary, options.ending))
            return false;
        if (options.ending != TinyEnding::Random) {
            // 1000 lifts the end tokens far above the other logits, and -1000 puts them out of
            // reach.
            for (auto id : vocabulary.end_tokens)
                values[id] = options.ending == TinyEnding::AtOnce ? 1000.0f : -1000.0f;
        }
    }
    for (int block = 0; block < options.block_count; ++block) {
        auto name = [&](char const* suffix) { return "blk." + std::to_string(block) + "." + suffix; };
        add(name("attn_norm.weight"), n_embd, 0, 1.0f, false);
        add(name("attn_q.weight"), n_embd, n_embd, 0, true);
        add(name("attn_k.weight"), n_embd, n_embd_kv, 0, true);
        add(name("attn_v.weight"), n_embd, n_embd_kv, 0, true);
        // Zero biases add nothing to the attention; they are present because the qwen2 layout has
        // these tensors.
        if (qwen2) {
            add(name("attn_q.bias"), n_embd, 0, 0.0f, false);
            add(name("attn_k.bias"), n_embd_kv, 0, 0.0f, false);
            add(name("attn_v.bias"), n_embd_kv, 0, 0.0f, false);
        }
        add(name("attn_output.weight"), n_embd, n_embd, 0, true);
        add(name("ffn_norm.weight"), n_embd, 0, 1.0f, false);
        add(name("ffn_gate.weight"), n_embd, n_ff, 0, true);
        add(name("ffn_up.weight"), n_embd, n_ff, 0, true);
        // The sizes are swapped here: gate and up widen to n_ff, down returns to n_embd.
        add(name("ffn_down.weight"), n_ff, n_embd, 0, true);
    }
    // tensors must still be alive, since the weights are read from its memory now.
    return gguf_write_to_file(gguf.get(), path.c_str(), /*only_meta =*/false);
}

}
