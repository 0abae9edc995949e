#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varno {

// A name from the page as it appears inside an error text: every character kept, control
// characters written as \u00XX and the backslash doubled, so that a NUL cannot cut the text
// short and two different names never read alike.
inline std::string printable_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}
