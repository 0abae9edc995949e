#pragma once

#include <string>
#include <string_view>

namespace varno::db {

// A knowledge entry stores its section by the Arabic name whatever the interface language. A
// data file may name one of the 16 sections by its English name ("Characters", in any letter
// case); that name becomes the stored one. Any other name is returned as written.
std::string stored_section_name(std::string_view section);

}
