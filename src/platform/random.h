#pragma once

#include <cstdint>
#include <span>

namespace varno::platform {

// Fills `out` from the kernel's generator (getrandom); false when it fails. Callers that need a
// secret stop rather than take a weaker source.
bool secure_random(std::span<std::uint8_t> out);

}
