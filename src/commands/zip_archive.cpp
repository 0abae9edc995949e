/*
 * Builds a ZIP in a growing memory buffer through libzip and returns its bytes. Entries are only
 * registered at first; closing the archive compresses and writes them, after which the buffer is
 * read back. The buffer's handle is declared before the archive's, so on an early return the
 * archive is discarded first.
 */
#include "commands/zip_archive.h"

#include <memory>

#include <zip.h>

namespace varno::commands {

namespace {

struct FreeSource {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourceHandle = std::unique_ptr<zip_source_t, FreeSource>;

struct DiscardArchive {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, DiscardArchive>;

// The message may live inside the error object, so it is copied before zip_error_fini releases it.
Error zip_error_text(char const* step, zip_error_t* error)
{
    std::string text = std::string(step) + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    return Error { text };
}

Error archive_error(char const* step, zip_t* archive)
{
    return Error { std::string(step) + ": " + zip_strerror(archive) };
}

Result<std::string> read_source(zip_source_t* source)
{
    if (zip_source_open(source) < 0)
        return Error { std::string("zip: open result: ") + zip_error_strerror(zip_source_error(source)) };
    std::string bytes;
    char chunk[65536];
    // Declared outside the loop so that its last value can tell the end of the data (0) from a
    // failure (negative).
    zip_int64_t got;
    while ((got = zip_source_read(source, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<size_t>(got));
    zip_source_close(source);
    if (got < 0)
        return Error { std::string("zip: read result: ") + zip_error_strerror(zip_source_error(source)) };
    return bytes;
}

}

Result<std::string> build_zip(std::vector<ZipEntry> const& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    SourceHandle target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target)
        return zip_error_text("zip: buffer", &error);
    ArchiveHandle archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
    if (!archive)
        return zip_error_text("zip: open", &error);
    zip_error_fini(&error);
    // The archive now holds a reference; keep ours to read the bytes after closing.
    zip_source_keep(target.get());

    for (auto const& entry : entries) {
        // The final 0 leaves the memory with the caller: libzip keeps a pointer to it, so
        // `entries` must stay unchanged until zip_close.
        zip_source_t* data = zip_source_buffer(archive.get(), entry.data.data(), entry.data.size(), 0);
        if (!data)
            return archive_error("zip: entry data", archive.get());
        // Without ZIP_FL_OVERWRITE, a name that was already added makes this fail.
        zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes over the source only when adding succeeds, so here it must be
            // freed by hand.
            zip_source_free(data);
            return archive_error("zip: add entry", archive.get());
        }
        auto const method = entry.compression == ZipCompression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), method, 0) < 0)
            return archive_error("zip: compression", archive.get());
    }
    // A failed close leaves the archive allocated, and its handle then discards it.
    if (zip_close(archive.get()) < 0)
        return archive_error("zip: close", archive.get());
    (void)archive.release(); // zip_close freed it
    return read_source(target.get());
}

}
