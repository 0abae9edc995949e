/*
 * Builds sealed test data straight from OpenSSL: a phrase is hashed into a 32-byte key, and the
 * key and nonce then encrypt a text into one buffer.
 */
#include "common/gcm_seal.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace varno::testing {

GcmKey key_of_passphrase(std::string_view passphrase)
{
    GcmKey key {};
    SHA256(reinterpret_cast<unsigned char const*>(passphrase.data()), passphrase.size(), key.data());
    return key;
}

std::vector<std::uint8_t> seal_gcm(GcmKey const& key, std::span<std::uint8_t const> nonce,
    std::span<std::uint8_t const> plain)
{
    std::vector<std::uint8_t> out(nonce.begin(), nonce.end());
    // The nonce stays in front as the buffer grows. A 5-byte text gives 33 bytes: ciphertext from
    // 12, tag from 17.
    out.resize(12 + plain.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data());
    int written = 0;
    // An empty text has no ciphertext, so written stays 0 and the tag follows the nonce directly.
    if (!plain.empty())
        EVP_EncryptUpdate(context.get(), out.data() + 12, &written, plain.data(), static_cast<int>(plain.size()));
    int tail = 0;
    // GCM adds no bytes here, but the tag can be fetched only after this call.
    EVP_EncryptFinal_ex(context.get(), out.data() + 12 + written, &tail);
    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plain.size());
    return out;
}

}
