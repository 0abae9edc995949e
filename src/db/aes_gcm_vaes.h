#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varno::db {

// AES-256-GCM decryption (12-byte nonce, no associated data) on the vector AES and carry-less
// multiplication instructions at AVX2 width, two blocks an instruction, for the processors that
// have them. The search deciphers every paragraph of a novel: this reads one several times
// faster than OpenSSL's call sequence does, which stays the path of every other processor and
// of every encryption.
class VaesGcmKey {
public:
    // Whether this processor and system run AVX2, VAES, VPCLMULQDQ, AES-NI and PCLMULQDQ.
    static bool supported();

    // The key schedule and the powers of the hash key, built once. Call only when supported().
    explicit VaesGcmKey(std::span<std::uint8_t const, 32> key);

    // Deciphers `ciphertext` (below 64 GiB) into `plain`, which has room for as many bytes and
    // does not overlap it, and answers whether `tag` verifies (compared in constant time). When
    // it does not, `plain` holds bytes to be thrown away. Read only: safe on any thread.
    bool open(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
        std::span<std::uint8_t const, 16> tag, std::uint8_t* plain) const;

    // open() in two halves, for a reader that may throw the text away unread: the key stream
    // alone, into `plain` as above (its bytes unproven until verify() says so), then the tag
    // alone, from the ciphertext. Apart they cost a little more than open() does; a text
    // thrown away after the first saves the second, nearly half of it. Both read the 16 bytes
    // after the ciphertext too, as whole blocks: it must be followed by its tag (or by 16 bytes
    // of any kind). Read only.
    void decipher(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
        std::uint8_t* plain) const;
    bool verify(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
        std::span<std::uint8_t const, 16> tag) const;

private:
    alignas(32) std::uint8_t m_round_keys[15][32];   // each round key twice: one for each block of a pair
    alignas(32) std::uint8_t m_powers[16][16];       // H^16 down to H^1, bytes reversed
};

}
