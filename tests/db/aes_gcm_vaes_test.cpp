#include "common/gcm_seal.h"
#include "db/aes_gcm_vaes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

using varno::db::VaesGcmKey;
using varno::testing::seal_gcm;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool open(VaesGcmKey const& key, Bytes const& sealed, Bytes& plain)
{
    std::span<std::uint8_t const> all(sealed);
    plain.assign(sealed.size() - 28, 0);
    return key.open(all.first<12>(), all.subspan(12, sealed.size() - 28), all.last<16>(), plain.data());
}

// open() in its two halves: the key stream, then the tag.
bool open_in_halves(VaesGcmKey const& key, Bytes const& sealed, Bytes& plain)
{
    std::span<std::uint8_t const> all(sealed);
    plain.assign(sealed.size() - 28, 0);
    key.decipher(all.first<12>(), all.subspan(12, sealed.size() - 28), plain.data());
    return key.verify(all.first<12>(), all.subspan(12, sealed.size() - 28), all.last<16>());
}

Bytes random_bytes(std::mt19937& random, std::size_t size)
{
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

}

// Every length around the eight-block turns and the padded last block, and a few long ones,
// under two keys: the plain bytes come back as sealed, whole or in halves, and a change of any
// part is refused.
TEST(VaesGcm, OpensWhatOpenSslSealsAndRefusesEveryChange)
{
    if (!VaesGcmKey::supported())
        GTEST_SKIP() << "this processor lacks VAES or VPCLMULQDQ";
    std::mt19937 random(38);
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 300; ++size)
        sizes.push_back(size);
    for (std::size_t size : { 1023u, 1024u, 1025u, 4096u, 10007u, 65536u + 15u })
        sizes.push_back(size);
    for (int k = 0; k < 2; ++k) {
        std::array<std::uint8_t, 32> raw {};
        for (auto& byte : raw)
            byte = static_cast<std::uint8_t>(random());
        VaesGcmKey const key(raw);
        for (std::size_t size : sizes) {
            SCOPED_TRACE(size);
            Bytes const plain = random_bytes(random, size);
            Bytes const sealed = seal_gcm(raw, random_bytes(random, 12), plain);
            Bytes opened;
            ASSERT_TRUE(open(key, sealed, opened));
            ASSERT_EQ(opened, plain);
            Bytes halves;
            ASSERT_TRUE(open_in_halves(key, sealed, halves));
            ASSERT_EQ(halves, plain);

            // The nonce, the first and last ciphertext bytes and the tag.
            std::vector<std::size_t> places { 0, 11, sealed.size() - 16, sealed.size() - 1 };
            if (size > 0)
                places.insert(places.end(), { 12, 12 + size - 1 });
            for (std::size_t at : places) {
                Bytes changed = sealed;
                changed[at] ^= 0x80;
                EXPECT_FALSE(open(key, changed, opened)) << "changed byte " << at;
                EXPECT_FALSE(open_in_halves(key, changed, halves)) << "changed byte " << at;
            }
        }
    }
}
