#pragma once

// The paragraph cipher's stored form built with bare OpenSSL calls, as another writer holding
// a key would build it: 12-byte nonce, AES-256-GCM ciphertext, 16-byte tag.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varno::testing {

using GcmKey = std::array<std::uint8_t, 32>;

// SHA-256 of the phrase: how the text cipher derives its key.
GcmKey key_of_passphrase(std::string_view passphrase);

// `nonce` (12 bytes) followed by the ciphertext and tag of `plain` under `key`.
std::vector<std::uint8_t> seal_gcm(GcmKey const& key, std::span<std::uint8_t const> nonce,
    std::span<std::uint8_t const> plain);

}
