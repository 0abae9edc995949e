#include "db/cipher.h"

#include "common/utf8.h"
#include "platform/random.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>

namespace varno::db {

namespace {

using Key = std::array<std::uint8_t, 32>;

Key const& text_key()
{
    static Key const key = [] {
        Key digest {};
        auto const passphrase = text_passphrase();
        SHA256(reinterpret_cast<unsigned char const*>(passphrase.data()), passphrase.size(), digest.data());
        return digest;
    }();
    return key;
}

struct FreeCipherContext {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, FreeCipherContext>;

// Encrypt and Decrypt are AES-256-GCM; KeyStream is AES-256-CTR under the same key, which gives
// GCM's key stream when started from GCM's first counter block (see decipher_unchecked_into).
enum class Direction { Encrypt, Decrypt, KeyStream };

// One context per thread and direction with the key schedule set up once; each call only
// sets its nonce. Null when the library refuses to set it up.
EVP_CIPHER_CTX* keyed_context(Direction direction)
{
    thread_local CipherContext contexts[3];
    CipherContext& slot = contexts[static_cast<int>(direction)];
    if (slot)
        return slot.get();
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return nullptr;
    int ok = 0;
    switch (direction) {
    case Direction::Encrypt:
        ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, text_key().data(), nullptr);
        break;
    case Direction::Decrypt:
        ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, text_key().data(), nullptr);
        break;
    case Direction::KeyStream:
        ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, text_key().data(), nullptr);
        break;
    }
    if (ok != 1)
        return nullptr;
    slot = std::move(context);
    return slot.get();
}

Deciphered lossy_into(std::span<std::uint8_t const> bytes, std::string& out)
{
    out = decode_utf8_lossy(bytes);
    return Deciphered::Fallback;
}

}

std::string_view text_passphrase()
{
#ifdef VARNO_TEXT_PASSPHRASE
    return VARNO_TEXT_PASSPHRASE;
#else
    // Files written by every earlier build were enciphered under this phrase.
    return "varno-novels::Tq5#Rv8!Lm3^Hx";
#endif
}

bool text_passphrase_is_default()
{
#ifdef VARNO_TEXT_PASSPHRASE
    return false;
#else
    return true;
#endif
}

Result<Bytes> encrypt_text(std::string_view text)
{
    std::string repaired;
    if (!is_valid_utf8(text)) {
        repaired = decode_utf8_lossy(text);
        text = repaired;
    }
    Bytes stored(cipher_nonce_size + text.size() + cipher_tag_size);
    std::span<std::uint8_t> nonce(stored.data(), cipher_nonce_size);
    if (!platform::secure_random(nonce))
        return Error { "encrypt_text: no random nonce" };

    EVP_CIPHER_CTX* context = keyed_context(Direction::Encrypt);
    if (!context || EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, nonce.data()) != 1)
        return Error { "encrypt_text: cipher setup" };
    std::uint8_t* out = stored.data() + cipher_nonce_size;
    int written = 0;
    if (!text.empty()
        && EVP_EncryptUpdate(context, out, &written, reinterpret_cast<unsigned char const*>(text.data()),
               static_cast<int>(text.size()))
            != 1)
        return Error { "encrypt_text: encrypt" };
    int tail = 0;
    if (EVP_EncryptFinal_ex(context, out + written, &tail) != 1)
        return Error { "encrypt_text: finish" };
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(cipher_tag_size),
            stored.data() + cipher_nonce_size + text.size())
        != 1)
        return Error { "encrypt_text: tag" };
    return stored;
}

Deciphered decipher_into(std::span<std::uint8_t const> stored, std::string& out)
{
    if (stored.size() < cipher_nonce_size + cipher_tag_size)
        return lossy_into(stored, out);
    std::size_t cipher_size = stored.size() - cipher_nonce_size - cipher_tag_size;
    std::uint8_t const* ciphertext = stored.data() + cipher_nonce_size;
    // resize keeps the capacity, so a reused buffer allocates only when it must grow.
    out.resize(cipher_size);
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    std::array<std::uint8_t, cipher_tag_size> tag {};
    std::copy_n(ciphertext + cipher_size, cipher_tag_size, tag.begin());
    EVP_CIPHER_CTX* context = keyed_context(Direction::Decrypt);
    if (!context || EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, stored.data()) != 1)
        return lossy_into(stored, out);
    int written = 0;
    if (cipher_size > 0
        && EVP_DecryptUpdate(context, plain, &written, ciphertext, static_cast<int>(cipher_size)) != 1)
        return lossy_into(stored, out);
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(cipher_tag_size), tag.data()) != 1)
        return lossy_into(stored, out);
    int tail = 0;
    if (EVP_DecryptFinal_ex(context, plain + written, &tail) != 1)
        return lossy_into(stored, out);
    out.resize(static_cast<std::size_t>(written + tail));
    return Deciphered::Authentic;
}

Deciphered decipher_unchecked_into(std::span<std::uint8_t const> stored, std::string& out)
{
    if (stored.size() < cipher_nonce_size + cipher_tag_size)
        return lossy_into(stored, out);
    // GCM enciphers with CTR from the counter block nonce || 00 00 00 02 (00 00 00 01 masks the
    // tag). GCM steps only the last 32 bits of the block and CTR all 128, which differ only past
    // 2^32 - 2 blocks, more than GCM lets one text hold.
    std::array<std::uint8_t, 16> counter {};
    std::copy_n(stored.data(), cipher_nonce_size, counter.begin());
    counter[15] = 2;
    std::size_t const cipher_size = stored.size() - cipher_nonce_size - cipher_tag_size;
    EVP_CIPHER_CTX* context = keyed_context(Direction::KeyStream);
    if (!context || EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, counter.data()) != 1)
        return decipher_into(stored, out);
    out.resize(cipher_size);
    int written = 0;
    if (cipher_size > 0
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
               stored.data() + cipher_nonce_size, static_cast<int>(cipher_size))
            != 1)
        return decipher_into(stored, out);
    return Deciphered::Unchecked;
}

Deciphered finish_decipher(std::span<std::uint8_t const> stored, std::string& out)
{
    // OpenSSL checks a GCM tag only while it deciphers: the text is opened once more, whole.
    return decipher_into(stored, out);
}

std::string decrypt_text(std::span<std::uint8_t const> stored)
{
    std::string text;
    if (decipher_into(stored, text) == Deciphered::Authentic && !is_valid_utf8(text))
        return std::string();
    return text;
}

}
