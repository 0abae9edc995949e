// Paragraph cipher cost: encrypt_text and decrypt_text against bare OpenSSL AES-256-GCM calls
// that, like ours, set the key up once per direction and only give each call its nonce. Both
// sides encipher the same texts with fresh nonces and decipher the same stored values. Every
// figure is the median of interleaved rounds (the side that goes first alternates) after one
// warm-up round of each; the ratio is the median of the rounds' ratios ours / bare.
// decipher_into is the whole deciphering a search does for a text it keeps: without the UTF-8
// check, into a buffer kept from call to call, as its peer's. Where the processor has the vector AES and
// carry-less multiply instructions, ours deciphers with them and the bare side stays OpenSSL.

#include "bench.h"

#include "db/cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <sys/random.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using varno::db::Bytes;

struct FreeContext {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

// Bare OpenSSL with one keyed context per direction, made once.
class BareCipher {
public:
    BareCipher()
        : m_encrypt(EVP_CIPHER_CTX_new())
        , m_decrypt(EVP_CIPHER_CTX_new())
    {
        // The build's own phrase, so that both sides decipher the same values.
        auto const passphrase = varno::db::text_passphrase();
        std::array<unsigned char, 32> key {};
        SHA256(reinterpret_cast<unsigned char const*>(passphrase.data()), passphrase.size(), key.data());
        EVP_EncryptInit_ex(m_encrypt.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(m_decrypt.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    }

    Bytes encrypt(std::string const& text)
    {
        Bytes out(12 + text.size() + 16);
        getrandom(out.data(), 12, 0);
        EVP_EncryptInit_ex(m_encrypt.get(), nullptr, nullptr, nullptr, out.data());
        int written = 0, tail = 0;
        EVP_EncryptUpdate(m_encrypt.get(), out.data() + 12, &written,
            reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(m_encrypt.get(), out.data() + 12 + written, &tail);
        EVP_CIPHER_CTX_ctrl(m_encrypt.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + text.size());
        return out;
    }

    std::string decrypt(Bytes const& stored)
    {
        std::string plain;
        return decrypt_into(stored, plain) ? plain : std::string();
    }

    // Into `plain`, whose capacity is reused; false when the tag does not verify.
    bool decrypt_into(Bytes const& stored, std::string& plain)
    {
        std::size_t size = stored.size() - 28;
        plain.resize(size);
        EVP_DecryptInit_ex(m_decrypt.get(), nullptr, nullptr, nullptr, stored.data());
        int written = 0, tail = 0;
        EVP_DecryptUpdate(m_decrypt.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
            stored.data() + 12, static_cast<int>(size));
        std::array<unsigned char, 16> tag {};
        std::copy_n(stored.data() + 12 + size, 16, tag.begin());
        EVP_CIPHER_CTX_ctrl(m_decrypt.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        return EVP_DecryptFinal_ex(m_decrypt.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &tail) == 1;
    }

private:
    Context m_encrypt;
    Context m_decrypt;
};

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
    BareCipher bare;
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
        row("decipher_into (search)",
            compare(calls, [&] { sink += static_cast<std::size_t>(varno::db::decipher_into(*stored, reused)) + reused.size(); },
                [&] { sink += static_cast<std::size_t>(bare.decrypt_into(*stored, bare_reused)) + bare_reused.size(); }));
        row("encrypt + decrypt_text",
            compare(calls, [&] { sink += varno::db::decrypt_text(*varno::db::encrypt_text(text)).size(); },
                [&] { sink += bare.decrypt(bare.encrypt(text)).size(); }));
    }
    std::printf("(checksum %zu)\n", sink);
}
