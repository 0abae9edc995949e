#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace varno::commands {

enum class ZipCompression { Store, Deflate };

struct ZipEntry {
    std::string name;
    std::string data;
    ZipCompression compression = ZipCompression::Deflate;
};

// Writes the entries, in the order given, into one ZIP archive in memory. Entries carry no
// extra fields and no data descriptors, so a stored first entry sits at a fixed offset
// (what EPUB readers look for in "mimetype"). Fails with libzip's error text.
Result<std::string> build_zip(std::vector<ZipEntry> const& entries);

}
