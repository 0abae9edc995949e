#include "common/gcm_seal.h"
#include "common/utf8.h"
#include "db/cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace varno::db;
using varno::testing::key_of_passphrase;
using varno::testing::seal_gcm;
using varno::decode_utf8_lossy;
using varno::is_valid_utf8;

namespace {

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes encrypted(std::string_view text)
{
    auto stored = encrypt_text(text);
    EXPECT_TRUE(stored);
    return stored ? *stored : Bytes {};
}

// The stored form under a pass phrase, or of arbitrary plain bytes, as another writer makes it.
Bytes encrypt_raw(std::string_view passphrase, Bytes const& plain)
{
    return seal_gcm(key_of_passphrase(passphrase), Bytes(12, 0x42), plain);
}

}

TEST(Cipher, RoundTripsAndSizes)
{
    struct Case {
        std::string text;
    };
    Case const cases[] = { { "" }, { "a" }, { "مرحبا" }, { std::string(10000, 'x') },
        { "line one\nline two \xF0\x9F\x93\x96" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        auto stored = encrypted(c.text);
        EXPECT_EQ(stored.size(), c.text.size() + 28);
        EXPECT_EQ(decrypt_text(stored), c.text);
    }
}

TEST(Cipher, FreshNonceEveryTime)
{
    auto first = encrypted("same text");
    auto second = encrypted("same text");
    EXPECT_NE(first, second);
    EXPECT_NE(Bytes(first.begin(), first.begin() + 12), Bytes(second.begin(), second.begin() + 12));
    EXPECT_EQ(decrypt_text(first), "same text");
    EXPECT_EQ(decrypt_text(second), "same text");
}

TEST(Cipher, ReadsWithTheDefaultPassphraseKey)
{
    // Files written before the pass phrase became a build setting must stay readable: "نص قديم"
    // as an earlier build stored it.
    if (!text_passphrase_is_default())
        GTEST_SKIP() << "built with another pass phrase";
    Bytes const stored { 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0xAE, 0x58,
        0x40, 0xBC, 0xAC, 0xDE, 0x39, 0xD2, 0x87, 0x20, 0x7F, 0x01, 0xA3, 0xA5, 0x5F, 0x39, 0x36, 0x2F, 0xFE,
        0x3D, 0xA8, 0x66, 0xA5, 0x45, 0xE0, 0x5F, 0x87, 0x62, 0x90 };
    std::string plain;
    EXPECT_EQ(decipher_into(stored, plain), Deciphered::Authentic);
    EXPECT_EQ(plain, "نص قديم");
    EXPECT_EQ(decrypt_text(stored), "نص قديم");
}

// Our writer enciphers only valid UTF-8: what it is given otherwise is stored in its lossy
// decoding, so the deciphered text is what every reader shows.
TEST(Cipher, WritesOnlyValidUtf8)
{
    auto stored = encrypted("abc\xC0\x80" "def\xE2\x82");
    EXPECT_EQ(decrypt_text(stored), "abc\xEF\xBF\xBD\xEF\xBF\xBD" "def\xEF\xBF\xBD");
    std::string plain;
    EXPECT_EQ(decipher_into(stored, plain), Deciphered::Authentic);
    EXPECT_TRUE(is_valid_utf8(plain));
}

TEST(Cipher, ForgivingReads)
{
    auto authentic = encrypted("حكاية طويلة بعض الشيء");
    auto altered = [&](std::size_t at) {
        Bytes copy = authentic;
        copy[at] ^= 0x01;
        return copy;
    };
    auto whole_value_lossy = [](Bytes const& stored) { return decode_utf8_lossy(stored); };

    struct Case {
        char const* name;
        Bytes stored;
        std::string expected;
    };
    Case const cases[] = {
        { "empty value", {}, "" },
        { "short plain text", bytes_of("hello"), "hello" },
        { "11 bytes with an invalid byte", bytes_of("abc\xFF" "defghij"), "abc\xEF\xBF\xBD" "defghij" },
        { "12 plain bytes", bytes_of("twelve bytes"), "twelve bytes" },
        { "long plain arabic", bytes_of("هذا نص محفوظ بلا تشفير"), "هذا نص محفوظ بلا تشفير" },
        { "nonce plus fewer than 16", bytes_of("0123456789ab0123"), "0123456789ab0123" },
        { "altered nonce", altered(0), whole_value_lossy(altered(0)) },
        { "altered ciphertext", altered(14), whole_value_lossy(altered(14)) },
        { "altered tag", altered(authentic.size() - 1), whole_value_lossy(altered(authentic.size() - 1)) },
        { "other pass phrase", encrypt_raw("varno-novels::another-secret", bytes_of("سر")),
            whole_value_lossy(encrypt_raw("varno-novels::another-secret", bytes_of("سر"))) },
    };
    // decipher_into gives the same text into a reused buffer, and says which way it came; so
    // does deciphering in two halves, finished where the first left the tag unchecked.
    std::string reused = "left over from an earlier, longer text";
    auto in_halves = [&](Bytes const& stored) {
        Deciphered deciphered = decipher_unchecked_into(stored, reused);
        return deciphered == Deciphered::Unchecked ? finish_decipher(stored, reused) : deciphered;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decrypt_text(c.stored), c.expected);
        EXPECT_EQ(decipher_into(c.stored, reused), Deciphered::Fallback);
        EXPECT_EQ(reused, c.expected);
        reused = "left over";
        EXPECT_EQ(in_halves(c.stored), Deciphered::Fallback);
        EXPECT_EQ(reused, c.expected);
    }
    EXPECT_EQ(decipher_into(authentic, reused), Deciphered::Authentic);
    EXPECT_EQ(reused, "حكاية طويلة بعض الشيء");
    EXPECT_EQ(in_halves(authentic), Deciphered::Authentic);
    EXPECT_EQ(reused, "حكاية طويلة بعض الشيء");
    // Only a foreign writer authenticates bytes that are not UTF-8: decrypt_text answers the
    // empty text, decipher_into the bytes unchecked.
    auto not_utf8 = encrypt_raw(text_passphrase(), Bytes { 0xC3, 0x28, 'a' });
    EXPECT_EQ(decrypt_text(not_utf8), "");
    EXPECT_EQ(decipher_into(not_utf8, reused), Deciphered::Authentic);
    EXPECT_EQ(reused, "\xC3(a");
    // After the failed verifications above, an authentic value still deciphers.
    EXPECT_EQ(decrypt_text(authentic), "حكاية طويلة بعض الشيء");
}

// The key stream the search deciphers with (CTR from GCM's first counter) gives GCM's plain
// bytes at every length around the block and its tail, and for long texts, one call after
// another on the same thread; the GCM open refuses a value with any part changed.
TEST(Cipher, KeyStreamEqualsGcmAndTheOpenRefusesChanges)
{
    std::mt19937 random(45);
    auto random_bytes = [&](std::size_t size) {
        Bytes bytes(size);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    };
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 300; ++size)
        sizes.push_back(size);
    sizes.insert(sizes.end(), { 4096, 10007, 65536 + 15, 1 << 20 });
    auto const key = key_of_passphrase(text_passphrase());
    std::string out;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes const plain = random_bytes(size);
        Bytes const sealed = seal_gcm(key, random_bytes(12), plain);
        std::string const expected(plain.begin(), plain.end());
        ASSERT_EQ(decipher_unchecked_into(sealed, out), Deciphered::Unchecked);
        ASSERT_EQ(out, expected);
        ASSERT_EQ(finish_decipher(sealed, out), Deciphered::Authentic);
        ASSERT_EQ(out, expected);

        struct Change {
            char const* part;
            std::size_t at;
        };
        std::vector<Change> changes { { "nonce, first byte", 0 }, { "nonce, last byte", 11 },
            { "tag, first byte", sealed.size() - 16 }, { "tag, last byte", sealed.size() - 1 } };
        if (size > 0)
            changes.insert(changes.end(), { { "text, first byte", 12 }, { "text, last byte", 12 + size - 1 } });
        for (auto const& change : changes) {
            SCOPED_TRACE(change.part);
            Bytes changed = sealed;
            changed[change.at] ^= 0x80;
            EXPECT_EQ(decipher_into(changed, out), Deciphered::Fallback);
            ASSERT_EQ(decipher_unchecked_into(changed, out), Deciphered::Unchecked);
            EXPECT_EQ(finish_decipher(changed, out), Deciphered::Fallback);
            EXPECT_EQ(out, decode_utf8_lossy(changed));
        }
    }
}

TEST(Utf8, LossyDecodingReplacesMaximalSubparts)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    std::string const r = "\xEF\xBF\xBD";
    Case const cases[] = {
        { "valid", "a\xD8\xB9z", "a\xD8\xB9z" },
        { "truncated three-byte", "\xE2\x82", r },
        { "truncated then ascii", "\xE2\x82" "a", r + "a" },
        { "overlong two-byte", "\xC0\x80", r + r },
        { "surrogate", "\xED\xA0\x80", r + r + r },
        { "above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r },
        { "lone continuation", "\x80" "b", r + "b" },
        { "four-byte truncated", "\xF0\x9F\x93", r },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input(c.input.begin(), c.input.end());
        EXPECT_EQ(decode_utf8_lossy(input), c.expected);
        EXPECT_EQ(is_valid_utf8(input), c.input == c.expected);
    }
}

// The validator splits long input into pieces; it must agree with the sequence-by-sequence
// decoder for every damage at every position, pieces' edges included.
TEST(Utf8, ValidatorAgreesWithDecoderOnLongInput)
{
    std::string const sample = "abc \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xE2\x82\xAC\xE2\x80\x8D \xF0\x9F\x93\x96 xyz";
    std::string text;
    while (text.size() < 160)
        text += sample;
    auto agrees = [](Bytes const& bytes) {
        std::string as_text(bytes.begin(), bytes.end());
        return is_valid_utf8(bytes) == (decode_utf8_lossy(bytes) == as_text);
    };
    Bytes const clean(text.begin(), text.end());
    ASSERT_TRUE(is_valid_utf8(clean));
    for (std::size_t at = 0; at < clean.size(); ++at) {
        for (std::uint8_t damage : { 0x80, 0xBF, 0xC0, 0xC3, 0xE0, 0xED, 0xF4, 0xFF, 0x61 }) {
            Bytes damaged = clean;
            damaged[at] = damage;
            ASSERT_TRUE(agrees(damaged)) << "at " << at << " byte " << int(damage);
        }
        Bytes prefix(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at));
        ASSERT_TRUE(agrees(prefix)) << "prefix " << at;
    }
    EXPECT_FALSE(is_valid_utf8(Bytes(100, 0x80)));
}

// Long runs of ASCII and two-byte characters take the block path; damage anywhere, the
// blocks' edges included, and a three- or four-byte character in between must still be seen.
TEST(Utf8, BlockPathAgreesWithDecoder)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += i == 7 ? "\xE2\x82\xAC \xF0\x9F\x93\x96" : "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 book ";
    Bytes const clean(text.begin(), text.end());
    auto agrees = [](Bytes const& bytes) {
        std::string as_text(bytes.begin(), bytes.end());
        return is_valid_utf8(bytes) == (decode_utf8_lossy(bytes) == as_text);
    };
    ASSERT_TRUE(is_valid_utf8(clean));
    for (std::size_t at = 0; at < clean.size(); ++at) {
        for (std::uint8_t damage : { 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xF0, 0xFF, 0x20 }) {
            Bytes damaged = clean;
            damaged[at] = damage;
            ASSERT_TRUE(agrees(damaged)) << "at " << at << " byte " << int(damage);
        }
        Bytes prefix(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(at));
        ASSERT_TRUE(agrees(prefix)) << "prefix " << at;
    }
}
