#pragma once

// The paragraph cipher done with bare OpenSSL calls, the peer of db/cipher's functions in the
// benchmarks: one context per direction keyed once, each call giving only its nonce or counter.

#include "db/cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <sys/random.h>

namespace varno::bench {

class BareCipher {
public:
    BareCipher()
    {
        // The build's own phrase, so that both sides decipher the same values.
        auto const passphrase = db::text_passphrase();
        std::array<unsigned char, 32> key {};
        SHA256(reinterpret_cast<unsigned char const*>(passphrase.data()), passphrase.size(), key.data());
        EVP_EncryptInit_ex(m_encrypt.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(m_decrypt.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
        EVP_EncryptInit_ex(m_key_stream.get(), EVP_aes_256_ctr(), nullptr, key.data(), nullptr);
    }

    db::Bytes encrypt(std::string const& text)
    {
        db::Bytes out(12 + text.size() + 16);
        getrandom(out.data(), 12, 0);
        EVP_EncryptInit_ex(m_encrypt.get(), nullptr, nullptr, nullptr, out.data());
        int written = 0, tail = 0;
        EVP_EncryptUpdate(m_encrypt.get(), out.data() + 12, &written,
            reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
        EVP_EncryptFinal_ex(m_encrypt.get(), out.data() + 12 + written, &tail);
        EVP_CIPHER_CTX_ctrl(m_encrypt.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + text.size());
        return out;
    }

    std::string decrypt(std::span<std::uint8_t const> stored)
    {
        std::string plain;
        return decrypt_into(stored, plain) ? plain : std::string();
    }

    // Into `plain`, whose capacity is reused; false when the tag does not verify.
    bool decrypt_into(std::span<std::uint8_t const> stored, std::string& plain)
    {
        std::size_t const size = stored.size() - 28;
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

    // GCM's key stream alone (CTR from the counter block nonce || 00 00 00 02), tag unchecked.
    void key_stream_into(std::span<std::uint8_t const> stored, std::string& plain)
    {
        std::size_t const size = stored.size() - 28;
        std::array<unsigned char, 16> counter {};
        std::copy_n(stored.data(), 12, counter.begin());
        counter[15] = 2;
        plain.resize(size);
        EVP_EncryptInit_ex(m_key_stream.get(), nullptr, nullptr, nullptr, counter.data());
        int written = 0;
        EVP_EncryptUpdate(m_key_stream.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
            stored.data() + 12, static_cast<int>(size));
    }

private:
    struct FreeContext {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    using Context = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

    Context m_encrypt { EVP_CIPHER_CTX_new() };
    Context m_decrypt { EVP_CIPHER_CTX_new() };
    Context m_key_stream { EVP_CIPHER_CTX_new() };
};

}
