#include "db/aes_gcm_vaes.h"

#include <openssl/crypto.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varno::db {

#if defined(__x86_64__)

namespace {

#define VARNO_GCM_TARGET __attribute__((target("avx2,vaes,vpclmulqdq,aes,pclmul")))

// The powers of the hash key kept: a turn hashes sixteen blocks with one reduction.
constexpr int hash_powers = 16;

// GHASH works on blocks read as 128-bit numbers with their bytes reversed (NIST SP 800-38D's
// bit order, as in Gueron and Kounavis, "Intel Carry-Less Multiplication Instruction and its
// Usage for Computing the GCM Mode"): the multiplication below is that paper's, its reduction
// done once for a sum of products (the shift and the reduction are linear).
VARNO_GCM_TARGET inline __m128i reversed(__m128i block)
{
    return _mm_shuffle_epi8(block, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

VARNO_GCM_TARGET inline __m256i reversed(__m256i pair)
{
    return _mm256_shuffle_epi8(pair, _mm256_broadcastsi128_si256(
        _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
}

// An unreduced sum of 128 x 128-bit carry-less products: low, middle and high 128 bits.
struct Product {
    __m128i low = _mm_setzero_si128();
    __m128i middle = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
};

VARNO_GCM_TARGET inline void multiply_add(Product& sum, __m128i a, __m128i b)
{
    sum.low = _mm_xor_si128(sum.low, _mm_clmulepi64_si128(a, b, 0x00));
    sum.high = _mm_xor_si128(sum.high, _mm_clmulepi64_si128(a, b, 0x11));
    sum.middle = _mm_xor_si128(sum.middle,
        _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
}

// The same for two pairs of blocks at once; fold() adds the two halves together.
struct PairProduct {
    __m256i low;
    __m256i middle;
    __m256i high;
};

VARNO_GCM_TARGET inline void multiply_add(PairProduct& sum, __m256i a, __m256i b)
{
    sum.low = _mm256_xor_si256(sum.low, _mm256_clmulepi64_epi128(a, b, 0x00));
    sum.high = _mm256_xor_si256(sum.high, _mm256_clmulepi64_epi128(a, b, 0x11));
    sum.middle = _mm256_xor_si256(sum.middle,
        _mm256_xor_si256(_mm256_clmulepi64_epi128(a, b, 0x10), _mm256_clmulepi64_epi128(a, b, 0x01)));
}

VARNO_GCM_TARGET inline __m128i fold(__m256i pair)
{
    return _mm_xor_si128(_mm256_castsi256_si128(pair), _mm256_extracti128_si256(pair, 1));
}

VARNO_GCM_TARGET inline Product fold(PairProduct const& sum)
{
    return Product { fold(sum.low), fold(sum.middle), fold(sum.high) };
}

// The product modulo the field's polynomial, in the reversed form.
VARNO_GCM_TARGET inline __m128i reduce(Product const& product)
{
    __m128i low = _mm_xor_si128(product.low, _mm_slli_si128(product.middle, 8));
    __m128i high = _mm_xor_si128(product.high, _mm_srli_si128(product.middle, 8));
    // The 256-bit [high:low] shifted left by one bit.
    __m128i const low_carry = _mm_srli_epi32(low, 31);
    __m128i const high_carry = _mm_srli_epi32(high, 31);
    low = _mm_or_si128(_mm_slli_epi32(low, 1), _mm_slli_si128(low_carry, 4));
    high = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(high, 1), _mm_slli_si128(high_carry, 4)),
        _mm_srli_si128(low_carry, 12));
    // Reduction by x^128 + x^7 + x^2 + x + 1.
    __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(low, 31), _mm_slli_epi32(low, 30)), _mm_slli_epi32(low, 25));
    __m128i const spill = _mm_srli_si128(a, 4);
    low = _mm_xor_si128(low, _mm_slli_si128(a, 12));
    __m128i b = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(low, 1), _mm_srli_epi32(low, 2)), _mm_srli_epi32(low, 7));
    b = _mm_xor_si128(b, spill);
    return _mm_xor_si128(high, _mm_xor_si128(low, b));
}

VARNO_GCM_TARGET inline __m128i multiply(__m128i a, __m128i b)
{
    Product product;
    multiply_add(product, a, b);
    return reduce(product);
}

VARNO_GCM_TARGET inline __m128i round_key(std::uint8_t const (*keys)[32], int round)
{
    return _mm_load_si128(reinterpret_cast<__m128i const*>(keys[round]));
}

VARNO_GCM_TARGET inline __m128i encrypt_block(std::uint8_t const (*keys)[32], __m128i block)
{
    block = _mm_xor_si128(block, round_key(keys, 0));
    for (int round = 1; round < 14; ++round)
        block = _mm_aesenc_si128(block, round_key(keys, round));
    return _mm_aesenclast_si128(block, round_key(keys, 14));
}

// Folds `count` (at most 16) reversed blocks into the hash state: (state + b[0]) H^count +
// b[1] H^(count - 1) + ... + b[count - 1] H.
VARNO_GCM_TARGET __m128i hash_blocks(__m128i state, __m128i const* blocks, int count, std::uint8_t const (*powers)[16])
{
    Product sum;
    for (int i = 0; i < count; ++i) {
        __m128i const block = i == 0 ? _mm_xor_si128(blocks[0], state) : blocks[i];
        multiply_add(sum, block, _mm_load_si128(reinterpret_cast<__m128i const*>(powers[hash_powers - count + i])));
    }
    return reduce(sum);
}

// AES-256 key expansion with AESKEYGENASSIST (the Intel AES-NI white paper's).
VARNO_GCM_TARGET inline __m128i expand_even(__m128i previous, __m128i assist)
{
    assist = _mm_shuffle_epi32(assist, 0xff);
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 8));
    return _mm_xor_si128(previous, assist);
}

VARNO_GCM_TARGET inline __m128i expand_odd(__m128i even, __m128i previous)
{
    __m128i const assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0x00), 0xaa);
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 8));
    return _mm_xor_si128(previous, assist);
}

template<int rcon>
VARNO_GCM_TARGET inline void expand_pair(__m128i (&keys)[15], int at)
{
    keys[at] = expand_even(keys[at - 2], _mm_aeskeygenassist_si128(keys[at - 1], rcon));
    if (at + 1 < 15)
        keys[at + 1] = expand_odd(keys[at], keys[at - 1]);
}

VARNO_GCM_TARGET void build_key(std::uint8_t const* key, std::uint8_t (*round_keys)[32], std::uint8_t (*powers)[16])
{
    __m128i keys[15];
    keys[0] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(key));
    keys[1] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(key + 16));
    expand_pair<0x01>(keys, 2);
    expand_pair<0x02>(keys, 4);
    expand_pair<0x04>(keys, 6);
    expand_pair<0x08>(keys, 8);
    expand_pair<0x10>(keys, 10);
    expand_pair<0x20>(keys, 12);
    expand_pair<0x40>(keys, 14);
    for (int round = 0; round < 15; ++round)
        _mm256_store_si256(reinterpret_cast<__m256i*>(round_keys[round]), _mm256_broadcastsi128_si256(keys[round]));

    __m128i const hash_key = reversed(encrypt_block(round_keys, _mm_setzero_si128()));
    __m128i power = hash_key;
    for (int exponent = 1; exponent <= hash_powers; ++exponent) {
        _mm_store_si128(reinterpret_cast<__m128i*>(powers[hash_powers - exponent]), power);
        power = multiply(power, hash_key);
    }
}

// The counters `blocks` blocks on (modulo 2^32).
VARNO_GCM_TARGET inline __m256i advanced(__m256i counters, std::size_t blocks)
{
    int const step = static_cast<int>(static_cast<std::uint32_t>(blocks));
    return _mm256_add_epi32(counters, _mm256_set_epi32(0, 0, 0, step, 0, 0, 0, step));
}

// The key stream of `pairs` pairs of blocks from `counters` on, enciphered side by side: eight
// independent pairs keep both AES units busy through each round's latency. Unrolled, the pairs
// stay in registers.
template<int pairs>
VARNO_GCM_TARGET inline void key_stream(__m256i const (&keys)[15], __m256i counters, __m256i (&stream)[pairs])
{
    __m256i const two = _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 2);
#pragma GCC unroll 8
    for (int i = 0; i < pairs; ++i) {
        stream[i] = _mm256_xor_si256(reversed(counters), keys[0]);
        counters = _mm256_add_epi32(counters, two);
    }
#pragma GCC unroll 13
    for (int round = 1; round < 14; ++round) {
#pragma GCC unroll 8
        for (int i = 0; i < pairs; ++i)
            stream[i] = _mm256_aesenc_epi128(stream[i], keys[round]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < pairs; ++i)
        stream[i] = _mm256_aesenclast_epi128(stream[i], keys[14]);
}

// Deciphers and hashes `pairs` pairs of whole blocks at `in`: the hash state becomes
// (state + c[0]) H^n + ... + c[n - 1] H with one reduction (n = 2 pairs).
template<int pairs>
VARNO_GCM_TARGET inline __m128i open_pairs(__m256i const (&keys)[15], __m256i const* pair_powers, __m256i counters,
    std::uint8_t const* in, std::uint8_t* out, __m128i state)
{
    __m256i stream[pairs];
    key_stream<pairs>(keys, counters, stream);
    PairProduct sum { _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256() };
#pragma GCC unroll 8
    for (int i = 0; i < pairs; ++i) {
        __m256i const cipher = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + 32 * i));
        __m256i hashed = reversed(cipher);
        if (i == 0)
            hashed = _mm256_xor_si256(hashed, _mm256_zextsi128_si256(state));
        multiply_add(sum, hashed, pair_powers[i]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm256_xor_si256(cipher, stream[i]));
    }
    return reduce(fold(sum));
}

VARNO_GCM_TARGET bool open_blocks(std::uint8_t const (*round_keys)[32], std::uint8_t const (*powers)[16],
    std::uint8_t const* nonce, std::uint8_t const* in, std::size_t size, std::uint8_t const* tag, std::uint8_t* out)
{
    // The counter blocks are kept reversed, where the 32-bit big-endian block counter is the
    // low lane: adding to it increments it modulo 2^32, as GCM does.
    alignas(16) std::uint8_t first_block[16] {};
    std::memcpy(first_block, nonce, 12);
    first_block[15] = 1;
    __m128i const counter_one = _mm_load_si128(reinterpret_cast<__m128i const*>(first_block));
    // The tag's mask first: its rounds run while the blocks are deciphered.
    __m128i const tag_mask = encrypt_block(round_keys, counter_one);
    // The counters of the first pair of blocks: 2 and 3.
    __m256i const counters = _mm256_add_epi32(_mm256_broadcastsi128_si256(reversed(counter_one)),
        _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 1));

    __m256i keys[15];
    for (int round = 0; round < 15; ++round)
        keys[round] = _mm256_load_si256(reinterpret_cast<__m256i const*>(round_keys[round]));
    __m256i pair_powers[8];   // (H^16, H^15) .. (H^2, H^1)
    for (int i = 0; i < 8; ++i)
        pair_powers[i] = _mm256_load_si256(reinterpret_cast<__m256i const*>(powers[2 * i]));

    // The key stream of the last bytes (below 128), early: it runs beside the whole blocks.
    std::size_t const whole = size / 128 * 128;
    __m256i last_stream[4];
    key_stream<4>(keys, advanced(counters, whole / 16), last_stream);

    __m128i state = _mm_setzero_si128();
    std::size_t done = 0;
    for (; size - done >= 256; done += 256)
        state = open_pairs<8>(keys, pair_powers, advanced(counters, done / 16), in + done, out + done, state);
    if (done < whole)
        state = open_pairs<4>(keys, pair_powers + 4, advanced(counters, done / 16), in + done, out + done, state);
    done = whole;

    // The last bytes as eight blocks padded with zeros, then the lengths block.
    std::size_t const left = size % 128;
    alignas(32) std::uint8_t last[128] {};
    std::memcpy(last, in + done, left);
    __m128i blocks[9];
    int const count = static_cast<int>((left + 15) / 16);
    for (int i = 0; i < (count + 1) / 2; ++i) {
        __m256i const cipher = _mm256_load_si256(reinterpret_cast<__m256i const*>(last + 32 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + 32 * i), _mm256_xor_si256(cipher, last_stream[i]));
        blocks[2 * i] = reversed(_mm256_castsi256_si128(cipher));
        blocks[2 * i + 1] = reversed(_mm256_extracti128_si256(cipher, 1));
    }
    std::memcpy(out + done, last, left);
    std::uint64_t const bits = static_cast<std::uint64_t>(size) * 8;
    // The lengths block (no associated data, then the ciphertext's bits), its bytes reversed.
    blocks[count] = _mm_set_epi64x(0, static_cast<long long>(bits));
    state = hash_blocks(state, blocks, count + 1, powers);

    alignas(16) std::uint8_t computed[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(computed),
        _mm_xor_si128(reversed(state), tag_mask));
    return CRYPTO_memcmp(computed, tag, 16) == 0;
}


// The first counter block: the nonce, then the 32-bit block counter 1. Its cipher masks the tag.
VARNO_GCM_TARGET inline __m128i first_counter(std::uint8_t const* nonce)
{
    alignas(16) std::uint8_t block[16] {};
    std::memcpy(block, nonce, 12);
    block[15] = 1;
    return _mm_load_si128(reinterpret_cast<__m128i const*>(block));
}

// Copies `size` (below 16) bytes with two overlapping moves in place of a call.
VARNO_GCM_TARGET inline void copy_short(std::uint8_t* to, std::uint8_t const* from, std::size_t size)
{
    if (size >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    }
}

// Applies `stream` to the `size` (below 256) bytes at `in`: whole pairs, then a whole block,
// then the last bytes, read with a whole block's load (the 16 bytes after the ciphertext are
// the tag's).
VARNO_GCM_TARGET inline void apply_last(__m256i const* stream, std::uint8_t const* in, std::size_t size, std::uint8_t* out)
{
    std::size_t at = 0;
    for (; size - at >= 32; at += 32, ++stream) {
        __m256i const cipher = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_xor_si256(cipher, *stream));
    }
    // `stream` is past its last pair when the pairs took every byte.
    if (at == size)
        return;
    __m128i block_stream = _mm256_castsi256_si128(*stream);
    if (size - at >= 16) {
        __m128i const cipher = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(cipher, block_stream));
        block_stream = _mm256_extracti128_si256(*stream, 1);
        at += 16;
    }
    if (size > at) {
        alignas(16) std::uint8_t last[16];
        __m128i const cipher = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + at));
        _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_xor_si128(cipher, block_stream));
        copy_short(out + at, last, size - at);
    }
}

// The key stream alone (counter mode) over `size` bytes from `in` into `out`; reads the 16
// bytes after the ciphertext too (the tag, in a stored value).
VARNO_GCM_TARGET void stream_blocks(std::uint8_t const (*round_keys)[32], std::uint8_t const* nonce,
    std::uint8_t const* in, std::size_t size, std::uint8_t* out)
{
    __m256i const counters = _mm256_add_epi32(_mm256_broadcastsi128_si256(reversed(first_counter(nonce))),
        _mm256_set_epi32(0, 0, 0, 2, 0, 0, 0, 1));
    __m256i keys[15];
    for (int round = 0; round < 15; ++round)
        keys[round] = _mm256_load_si256(reinterpret_cast<__m256i const*>(round_keys[round]));
    std::size_t done = 0;
    for (; size - done >= 256; done += 256) {
        __m256i stream[8];
        key_stream<8>(keys, advanced(counters, done / 16), stream);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            __m256i const cipher = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + done + 32 * i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 32 * i), _mm256_xor_si256(cipher, stream[i]));
        }
    }
    std::size_t const left = size - done;
    __m256i const next = advanced(counters, done / 16);
    if (left > 128) {
        __m256i stream[8];
        key_stream<8>(keys, next, stream);
        apply_last(stream, in + done, left, out + done);
    } else if (left > 64) {
        __m256i stream[4];
        key_stream<4>(keys, next, stream);
        apply_last(stream, in + done, left, out + done);
    } else if (left > 0) {
        __m256i stream[2];
        key_stream<2>(keys, next, stream);
        apply_last(stream, in + done, left, out + done);
    }
}

// Hashes `pairs` pairs of whole blocks at `in`, as open_pairs does, deciphering nothing.
template<int pairs>
VARNO_GCM_TARGET inline __m128i hash_pairs(__m256i const* pair_powers, std::uint8_t const* in, __m128i state)
{
    PairProduct sum { _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256() };
#pragma GCC unroll 8
    for (int i = 0; i < pairs; ++i) {
        __m256i hashed = reversed(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + 32 * i)));
        if (i == 0)
            hashed = _mm256_xor_si256(hashed, _mm256_zextsi128_si256(state));
        multiply_add(sum, hashed, pair_powers[i]);
    }
    return reduce(fold(sum));
}

// Whether `tag` is the tag of the `size` ciphertext bytes at `in`; reads the 16 bytes after them
// too (the tag, in a stored value).
VARNO_GCM_TARGET bool verify_tag(std::uint8_t const (*round_keys)[32], std::uint8_t const (*powers)[16],
    std::uint8_t const* nonce, std::uint8_t const* in, std::size_t size, std::uint8_t const* tag)
{
    __m128i const tag_mask = encrypt_block(round_keys, first_counter(nonce));
    __m256i pair_powers[8];   // (H^16, H^15) .. (H^2, H^1)
    for (int i = 0; i < 8; ++i)
        pair_powers[i] = _mm256_load_si256(reinterpret_cast<__m256i const*>(powers[2 * i]));
    __m128i state = _mm_setzero_si128();
    std::size_t done = 0;
    for (; size - done >= 256; done += 256)
        state = hash_pairs<8>(pair_powers, in + done, state);
    if (size - done >= 128) {
        state = hash_pairs<4>(pair_powers + 4, in + done, state);
        done += 128;
    }
    // The last blocks (the final one padded with zeros), then the lengths block.
    std::size_t const left = size - done;
    __m128i blocks[9];
    int const count = static_cast<int>((left + 15) / 16);
    for (int i = 0; i < count; ++i) {
        std::size_t const at = done + 16 * static_cast<std::size_t>(i);
        __m128i block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + at));
        if (size - at < 16) {
            // The last bytes padded with zeros (the load read the tag's first bytes after them).
            alignas(16) static constexpr std::uint8_t ones[32] = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
            block = _mm_and_si128(block, _mm_loadu_si128(reinterpret_cast<__m128i const*>(ones + 16 - (size - at))));
        }
        blocks[i] = reversed(block);
    }
    blocks[count] = _mm_set_epi64x(0, static_cast<long long>(static_cast<std::uint64_t>(size) * 8));
    state = hash_blocks(state, blocks, count + 1, powers);

    alignas(16) std::uint8_t computed[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(computed), _mm_xor_si128(reversed(state), tag_mask));
    return CRYPTO_memcmp(computed, tag, 16) == 0;
}

}

bool VaesGcmKey::supported()
{
    static bool const available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vaes")
        && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
    return available;
}

VaesGcmKey::VaesGcmKey(std::span<std::uint8_t const, 32> key)
{
    build_key(key.data(), m_round_keys, m_powers);
}

bool VaesGcmKey::open(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
    std::span<std::uint8_t const, 16> tag, std::uint8_t* plain) const
{
    return open_blocks(m_round_keys, m_powers, nonce.data(), ciphertext.data(), ciphertext.size(), tag.data(), plain);
}

void VaesGcmKey::decipher(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
    std::uint8_t* plain) const
{
    stream_blocks(m_round_keys, nonce.data(), ciphertext.data(), ciphertext.size(), plain);
}

bool VaesGcmKey::verify(std::span<std::uint8_t const, 12> nonce, std::span<std::uint8_t const> ciphertext,
    std::span<std::uint8_t const, 16> tag) const
{
    return verify_tag(m_round_keys, m_powers, nonce.data(), ciphertext.data(), ciphertext.size(), tag.data());
}

#else

bool VaesGcmKey::supported() { return false; }

VaesGcmKey::VaesGcmKey(std::span<std::uint8_t const, 32>)
    : m_round_keys {}
    , m_powers {}
{
}

bool VaesGcmKey::open(std::span<std::uint8_t const, 12>, std::span<std::uint8_t const>,
    std::span<std::uint8_t const, 16>, std::uint8_t*) const
{
    return false;
}

void VaesGcmKey::decipher(std::span<std::uint8_t const, 12>, std::span<std::uint8_t const>, std::uint8_t*) const { }

bool VaesGcmKey::verify(std::span<std::uint8_t const, 12>, std::span<std::uint8_t const>,
    std::span<std::uint8_t const, 16>) const
{
    return false;
}

#endif

}
