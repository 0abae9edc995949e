// Paragraph cipher cost: encrypt_text and decrypt_text against bare OpenSSL AES-256-GCM calls
// that, like ours, set the key up once per direction and only give each call its nonce. Both
// sides encipher the same texts with fresh nonces and decipher the same stored values. Every
// figure is the median of interleaved rounds (the side that goes first alternates) after one
// warm-up round of each; the ratio is the median of the rounds' ratios ours / bare.
// decipher_into is the search's path: the same deciphering without the UTF-8 check.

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

// The bare side uses the same built-in phrase, so that both decipher the same values.
constexpr std::string_view passphrase = "varno-novels::Tq5#Rv8!Lm3^Hx";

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
        std::size_t size = stored.size() - 28;
        std::string plain(size, '\0');
        EVP_DecryptInit_ex(m_decrypt.get(), nullptr, nullptr, nullptr, stored.data());
        int written = 0, tail = 0;
        EVP_DecryptUpdate(m_decrypt.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
            stored.data() + 12, static_cast<int>(size));
        std::array<unsigned char, 16> tag {};
        std::copy_n(stored.data() + 12 + size, 16, tag.begin());
        EVP_CIPHER_CTX_ctrl(m_decrypt.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data());
        int ok = EVP_DecryptFinal_ex(m_decrypt.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &tail);
        return ok == 1 ? plain : std::string();
    }

private:
    Context m_encrypt;
    Context m_decrypt;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double nanoseconds_per_call(int calls, std::function<void()> const& call)
{
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

struct Pair {
    double ours;
    double bare;
    double ratio;
};

Pair compare(int calls, std::function<void()> const& ours, std::function<void()> const& bare)
{
    constexpr int rounds = 15;
    nanoseconds_per_call(calls / 10 + 1, ours);
    nanoseconds_per_call(calls / 10 + 1, bare);
    std::vector<double> ours_ns, bare_ns, ratios;
    for (int r = 0; r < rounds; ++r) {
        double o = 0, b = 0;
        if (r % 2 == 0) {
            o = nanoseconds_per_call(calls, ours);
            b = nanoseconds_per_call(calls, bare);
        } else {
            b = nanoseconds_per_call(calls, bare);
            o = nanoseconds_per_call(calls, ours);
        }
        ours_ns.push_back(o);
        bare_ns.push_back(b);
        ratios.push_back(o / b);
    }
    return Pair { median(ours_ns), median(bare_ns), median(ratios) };
}

std::string arabic_text(std::size_t bytes)
{
    std::string text;
    std::string const word = "كلمة ";   // 9 bytes
    while (text.size() + word.size() <= bytes)
        text += word;
    text.append(bytes - text.size(), 'a');
    return text;
}

}

int main()
{
    BareCipher bare;
    std::size_t sink = 0;
    std::printf("ns per call, median of 15 interleaved rounds; ratio = median of the rounds' ours / bare\n");
    std::printf("%-7s %-26s %10s %10s %7s\n", "bytes", "operation", "ours", "bare", "ratio");
    for (std::size_t size : { 100u, 1000u, 10000u }) {
        std::string const text = arabic_text(size);
        int const calls = size >= 10000 ? 2000 : 20000;
        auto const stored = varno::db::encrypt_text(text);
        if (!stored || bare.decrypt(*stored) != text) {
            std::fprintf(stderr, "the two sides do not read the same values\n");
            return 1;
        }
        std::string reused;
        auto row = [&](char const* operation, Pair const& pair) {
            std::printf("%-7zu %-26s %10.0f %10.0f %7.2f\n", size, operation, pair.ours, pair.bare, pair.ratio);
        };
        row("encrypt",
            compare(calls, [&] { sink += varno::db::encrypt_text(text)->size(); },
                [&] { sink += bare.encrypt(text).size(); }));
        row("decrypt_text (UTF-8 check)",
            compare(calls, [&] { sink += varno::db::decrypt_text(*stored).size(); },
                [&] { sink += bare.decrypt(*stored).size(); }));
        row("decipher_into (search)",
            compare(calls, [&] { sink += static_cast<std::size_t>(varno::db::decipher_into(*stored, reused)) + reused.size(); },
                [&] { sink += bare.decrypt(*stored).size(); }));
        row("encrypt + decrypt_text",
            compare(calls, [&] { sink += varno::db::decrypt_text(*varno::db::encrypt_text(text)).size(); },
                [&] { sink += bare.decrypt(bare.encrypt(text)).size(); }));
    }
    std::printf("(checksum %zu)\n", sink);
}
