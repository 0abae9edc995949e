/*
 * Fills a fixed buffer from the kernel's random source and spells each byte as two lower-case
 * hexadecimal digits, so 16 bytes give 32 characters.
 */
#include "webapp/random_text.h"

#include <glib.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <iostream>

namespace varno::webapp {

std::string random_hex(std::size_t bytes)
{
    std::array<unsigned char, 32> random {};
    // A larger request is cut without an error: 40 gives 32 bytes, so 64 digits.
    bytes = std::min(bytes, random.size());
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so each pass requests the rest; after EINTR the
    // same request is repeated.
    while (filled < bytes) {
        ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
        if (got >= 0) {
            filled += static_cast<std::size_t>(got);
        } else if (errno != EINTR) {
            // A kernel without getrandom: GLib's generator, seeded from /dev/urandom, is still
            // beyond the page's guessing.
            std::cerr << "webapp: getrandom failed; the bridge token comes from GLib's generator\n";
            for (; filled < bytes; ++filled)
                random[filled] = static_cast<unsigned char>(g_random_int_range(0, 256));
        }
    }
    std::string hex;
    for (std::size_t i = 0; i < bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", random[i]);
        hex += pair;
    }
    return hex;
}

}
