/*
 * Appends to one string reserved up front; a zero or negative count gives an empty string.
 */
#pragma once

#include <string>
#include <string_view>

namespace varno::testing {

// `piece` written `times` times over.
inline std::string repeat(std::string_view piece, int times)
{
    std::string out;
    // Without the clamp a negative count would convert to a huge size.
    out.reserve(piece.size() * static_cast<std::size_t>(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

}
