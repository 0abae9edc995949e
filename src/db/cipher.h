#pragma once

#include "common/result.h"
#include "db/statement.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varno::db {

// Stored form of a paragraph text: 12-byte random nonce, AES-256-GCM ciphertext of the UTF-8
// bytes, 16-byte tag (text size + 28 bytes). The key is SHA-256 of the build's pass phrase.
inline constexpr std::size_t cipher_nonce_size = 12;
inline constexpr std::size_t cipher_tag_size = 16;

// Fails only when the system random source cannot give a nonce (or the cipher library
// refuses); the caller's write must then fail, never store the text in clear. Text that is not
// valid UTF-8 is enciphered in its lossy decoding (invalid sequences as U+FFFD), so every value
// this writer authenticates holds valid UTF-8 (see decipher_into). Thread-safe; takes no lock.
Result<Bytes> encrypt_text(std::string_view text);

// The pass phrase the key is derived from: the VARNO_TEXT_PASSPHRASE build setting, or the
// built-in one under which every earlier build's files were enciphered.
std::string_view text_passphrase();

// Whether the build kept the built-in pass phrase (no VARNO_TEXT_PASSPHRASE setting).
bool text_passphrase_is_default();

// Never fails. Values shorter than a nonce, or that do not verify under the key, come back
// as their own bytes read as UTF-8 (invalid sequences as U+FFFD); an authentic value whose
// plain bytes are not UTF-8 comes back empty. Thread-safe; takes no lock.
std::string decrypt_text(std::span<std::uint8_t const> stored);

enum class Deciphered {
    Authentic,  // the tag verified: `out` holds the plain bytes, their UTF-8 not checked here
    Fallback,   // `out` holds the stored bytes read as UTF-8 (invalid sequences as U+FFFD)
    Unchecked,  // decipher_unchecked_into only: `out` holds the plain bytes, the tag not yet checked
};

// decrypt_text into `out` (its contents replaced, its capacity reused), without checking the
// UTF-8 of an authentic value: the tag proves it came from a writer holding the key, and
// encrypt_text only enciphers valid UTF-8. A value from a foreign writer may still hold invalid
// bytes, where decrypt_text answers the empty text; a caller that shows the text checks it
// (is_valid_utf8) before it does. Thread-safe; takes no lock.
Deciphered decipher_into(std::span<std::uint8_t const> stored, std::string& out);

// decipher_into in two halves, for a reader that throws most texts away unread: the plain
// bytes without the tag checked (Unchecked: the GCM key stream alone, through AES-256-CTR), and
// finish_decipher for a text the reader keeps. An Unchecked text must be thrown away, or
// finished, before anything is shown or answered from it; a reader that rules it out must rule
// out the stored bytes too, as they are its text when the tag fails. A value too short to be
// enciphered comes back as decipher_into gives it (Fallback). Thread-safe; takes no lock.
Deciphered decipher_unchecked_into(std::span<std::uint8_t const> stored, std::string& out);

// Checks the tag of the `stored` value that decipher_unchecked_into left Unchecked in `out`, by
// opening it whole: `out` as decipher_into gives it, Authentic or Fallback.
Deciphered finish_decipher(std::span<std::uint8_t const> stored, std::string& out);
}
