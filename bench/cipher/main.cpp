// Paragraph cipher cost: encrypt_text and decrypt_text against bare OpenSSL AES-256-GCM calls
// that, like ours, set the key up once per direction and only give each call its nonce. Both
// sides encipher the same texts with fresh nonces and decipher the same stored values. Every
// figure is the median of interleaved rounds (the side that goes first alternates) after one
// warm-up round of each; the ratio is the median of the rounds' ratios ours / bare.
// decipher_unchecked_into is what a search deciphers of every text (GCM's key stream through
// AES-256-CTR, the tag unchecked), decipher_into what it deciphers of a text it keeps (the tag
// checked, the UTF-8 not): both into a buffer kept from call to call, as their peers'.

#include "bare_cipher.h"
#include "bench.h"

#include "db/cipher.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double nanoseconds_per_call(int calls, std::function<void()> const& call)
{
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

constexpr int rounds = 15;

varno::bench::Pair compare(int calls, std::function<void()> const& ours, std::function<void()> const& bare)
{
    return varno::bench::compare(rounds, [&] { return nanoseconds_per_call(calls, ours); },
        [&] { return nanoseconds_per_call(calls, bare); });
}

// The first `bytes` bytes of generated prose, cut at a character.
std::string prose_text(varno::bench::Prose& prose, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += prose.paragraph(75) + "\n";
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

}

int main()
{
    varno::bench::BareCipher bare;
    varno::bench::Prose prose(varno::bench::Prose::Options { .seed = 7 });
    std::size_t sink = 0;
    std::printf("ns per call, median of %d interleaved rounds; ratio = median of the rounds' ours / bare\n", rounds);
    std::printf("%-7s %-26s %10s %10s %7s\n", "bytes", "operation", "ours", "bare", "ratio");
    for (std::size_t size : { 100u, 1000u, 10000u }) {
        std::string const text = prose_text(prose, size);
        int const calls = size >= 10000 ? 2000 : 20000;
        auto const stored = varno::db::encrypt_text(text);
        if (!stored || bare.decrypt(*stored) != text) {
            std::fprintf(stderr, "the two sides do not read the same values\n");
            return 1;
        }
        std::string reused, bare_reused;
        auto row = [&](char const* operation, varno::bench::Pair const& pair) {
            std::printf("%-7zu %-26s %10.0f %10.0f %7.2f\n", size, operation, pair.ours, pair.theirs, pair.ratio);
        };
        row("encrypt",
            compare(calls, [&] { sink += varno::db::encrypt_text(text)->size(); },
                [&] { sink += bare.encrypt(text).size(); }));
        row("decrypt_text (UTF-8 check)",
            compare(calls, [&] { sink += varno::db::decrypt_text(*stored).size(); },
                [&] { sink += bare.decrypt(*stored).size(); }));
        row("decipher_unchecked_into",
            compare(calls, [&] { sink += static_cast<std::size_t>(varno::db::decipher_unchecked_into(*stored, reused)) + reused.size(); },
                [&] { bare.key_stream_into(*stored, bare_reused); sink += bare_reused.size(); }));
        row("decipher_into (search)",
            compare(calls, [&] { sink += static_cast<std::size_t>(varno::db::decipher_into(*stored, reused)) + reused.size(); },
                [&] { sink += static_cast<std::size_t>(bare.decrypt_into(*stored, bare_reused)) + bare_reused.size(); }));
        row("encrypt + decrypt_text",
            compare(calls, [&] { sink += varno::db::decrypt_text(*varno::db::encrypt_text(text)).size(); },
                [&] { sink += bare.decrypt(bare.encrypt(text)).size(); }));
    }
    std::printf("(checksum %zu)\n", sink);
}
