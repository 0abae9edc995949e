#pragma once

#include <cstddef>
#include <string>

namespace varno::webapp {

// `bytes` (at most 32) secure random bytes as hexadecimal digits: the bridge's tokens.
std::string random_hex(std::size_t bytes);

}
