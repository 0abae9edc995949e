#pragma once

#include <string>
#include <string_view>

namespace varno::ai {

// Turns a stream of token pieces into UTF-8 text. A character whose bytes are split over two
// pieces is held back until its last byte arrives (byte-level vocabularies split every Arabic
// letter that way); bytes that cannot be part of a character become U+FFFD.
class Utf8Stream {
public:
    // The complete characters of the carried tail followed by `piece`; an incomplete
    // sequence at the end is kept for the next call.
    std::string push(std::string_view piece);

    // Bytes still held back (an unfinished character when the stream ends: dropped).
    std::string const& pending() const { return m_pending; }

private:
    std::string m_pending;
};

}
