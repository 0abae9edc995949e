/*
 * Repairs UTF-8 that arrives in pieces cut at arbitrary bytes. push joins the held-back bytes with
 * the new piece, copies whole characters and replaces bad bytes. A character cut off at the end
 * waits in m_pending for the next call, so the pieces of one text have to go through the same
 * stream in order.
 */
#include "ai/utf8.h"

namespace varno::ai {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the sequence led by `lead`, 0 when it cannot start one.
std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // Continuation bytes, 0xC0 and 0xC1 (overlong forms), and 0xF5 upward (past U+10FFFF).
    return 0;
}

// Whether the byte at `index` (1-based within the sequence) may follow `lead`.
bool continues(unsigned char lead, std::size_t index, unsigned char byte)
{
    if (index == 1) {
        // Four leads narrow the second byte: 0xE0 and 0xF0 would otherwise admit overlong forms,
        // 0xED surrogates, and 0xF4 values above U+10FFFF.
        switch (lead) {
        case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
        case 0xED: return byte >= 0x80 && byte <= 0x9F;
        case 0xF0: return byte >= 0x90 && byte <= 0xBF;
        case 0xF4: return byte >= 0x80 && byte <= 0x8F;
        default: break;
        }
    }
    return byte >= 0x80 && byte <= 0xBF;
}

enum class Scan { Complete, Incomplete, Malformed };

// Checks the sequence at `pos`; `length` receives its length when complete.
Scan scan_sequence(std::string_view bytes, std::size_t pos, std::size_t& length)
{
    auto lead = static_cast<unsigned char>(bytes[pos]);
    length = sequence_length(lead);
    if (length == 0)
        return Scan::Malformed;
    for (std::size_t i = 1; i < length; ++i) {
        // Reached only if the bytes so far fit: E2 82 may still become E2 82 AC, while E2 28 is
        // already malformed.
        if (pos + i >= bytes.size())
            return Scan::Incomplete;
        if (!continues(lead, i, static_cast<unsigned char>(bytes[pos + i])))
            return Scan::Malformed;
    }
    return Scan::Complete;
}

}

std::string Utf8Stream::push(std::string_view piece)
{
    std::string bytes = std::move(m_pending);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    m_pending.clear();
    bytes.append(piece);
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t length = 0;
        switch (scan_sequence(bytes, pos, length)) {
        case Scan::Complete:
            out.append(bytes, pos, length);
            pos += length;
            break;
        case Scan::Incomplete:
            m_pending = bytes.substr(pos);
            return out;
        case Scan::Malformed:
            out.append(replacement);
            // Only one byte is skipped, so a valid character right after it survives: E2 28 gives
            // the replacement and "(".
            ++pos;
            break;
        }
    }
    return out;
}

}
