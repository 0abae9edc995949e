// Paragraph cipher cost: encrypt_text + decrypt_text against bare OpenSSL AES-256-GCM calls
// on the same texts, and against the same bare calls with the key derived on every call.

#include "db/cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/random.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using varno::db::Bytes;

constexpr std::string_view passphrase = "varno-novels::bench-only-phrase";

std::array<unsigned char, 32> derive_key()
{
    std::array<unsigned char, 32> key {};
    SHA256(reinterpret_cast<unsigned char const*>(passphrase.data()), passphrase.size(), key.data());
    return key;
}

// The plain form: a fresh context per call, key given on every init.
Bytes bare_encrypt(unsigned char const* key, std::string const& text)
{
    Bytes out(12 + text.size() + 16);
    getrandom(out.data(), 12, 0);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, out.data());
    int written = 0, tail = 0;
    EVP_EncryptUpdate(context, out.data() + 12, &written, reinterpret_cast<unsigned char const*>(text.data()),
        static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(context, out.data() + 12 + written, &tail);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + text.size());
    EVP_CIPHER_CTX_free(context);
    return out;
}

std::string bare_decrypt(unsigned char const* key, Bytes const& stored)
{
    std::size_t size = stored.size() - 28;
    std::string plain(size, '\0');
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key, stored.data());
    int written = 0, tail = 0;
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written, stored.data() + 12,
        static_cast<int>(size));
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(stored.data() + 12 + size));
    int ok = EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &tail);
    EVP_CIPHER_CTX_free(context);
    return ok == 1 ? plain : std::string();
}

template<typename Round>
double nanoseconds_per_round(int rounds, Round round)
{
    for (int i = 0; i < rounds / 10 + 1; ++i)
        round();
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        round();
    auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return elapsed / rounds;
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
    auto const key = derive_key();
    std::size_t sink = 0;
    std::printf("%-8s %16s %16s %16s %8s\n", "bytes", "ours ns", "bare ns", "bare+key ns", "ours/bare");
    for (std::size_t size : { 100u, 1000u, 10000u }) {
        std::string const text = arabic_text(size);
        int rounds = size >= 10000 ? 20000 : 100000;
        double ours = nanoseconds_per_round(rounds, [&] {
            auto stored = varno::db::encrypt_text(text);
            sink += varno::db::decrypt_text(*stored).size();
        });
        double bare = nanoseconds_per_round(rounds, [&] {
            sink += bare_decrypt(key.data(), bare_encrypt(key.data(), text)).size();
        });
        double bare_with_key = nanoseconds_per_round(rounds, [&] {
            auto fresh = derive_key();
            sink += bare_decrypt(fresh.data(), bare_encrypt(fresh.data(), text)).size();
        });
        std::printf("%-8zu %16.0f %16.0f %16.0f %8.2f\n", size, ours, bare, bare_with_key, ours / bare);
    }
    std::printf("ours includes the UTF-8 check of every deciphered text; bare+key derives the key per call\n");
    std::printf("(checksum %zu)\n", sink);
}
