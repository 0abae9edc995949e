// Import, export tree and files of a 150,000-word tagged novel of generated prose, each against
// the floor of the same work where one exists: the import against writing the same novel,
// chapters and paragraphs one by one as it does (without reading the tagged text); the export
// tree against reading and deciphering the novel's paragraphs; reading the page's blocks against
// parsing their JSON text; writing a file in place against the same system calls made bare
// (a temporary file beside it, written, synced, renamed). The DOCX, EPUB and FictionBook 2
// builds have no such peer and are timed alone. Each figure is the median of interleaved
// rounds after one warm-up run of each side (bench/bench.h); the ratio is the median of the
// rounds'. Scratch files go under TMPDIR.

#include "bench.h"

#include "commands/docx_writer.h"
#include "commands/epub_writer.h"
#include "commands/export_blocks.h"
#include "commands/fb2_writer.h"
#include "commands/save_file.h"
#include "db/chapters.h"
#include "db/connection.h"
#include "db/export/export_tree.h"
#include "db/import/import_novel.h"
#include "db/novels.h"
#include "db/paragraphs.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace varno;

namespace {

constexpr int chapter_count = 30;
constexpr int paragraphs_per_chapter = 100;
constexpr int words_per_paragraph = 50;
constexpr int rounds = 5;

struct Chapter {
    std::string title;
    std::vector<std::string> paragraphs;
};

// The novel's chapters, and its tagged text: each paragraph broken into lines as an author's
// file may be.
std::vector<Chapter> novel_chapters(bench::Prose& prose)
{
    std::vector<Chapter> chapters;
    for (int c = 1; c <= chapter_count; ++c) {
        Chapter chapter { "الفصل " + std::to_string(c), {} };
        for (int p = 0; p < paragraphs_per_chapter; ++p)
            chapter.paragraphs.push_back(prose.paragraph(words_per_paragraph));
        chapters.push_back(std::move(chapter));
    }
    return chapters;
}

std::string tagged_text(std::vector<Chapter> const& chapters)
{
    std::string text = "###NOVEL\nرواية طويلة\n";
    for (auto const& chapter : chapters) {
        text += "###CHAPTER\n" + chapter.title + "\n";
        for (auto const& paragraph : chapter.paragraphs)
            text += "###PARAG\n" + paragraph + "\n";
    }
    return text;
}

void print_pair(char const* label, bench::Pair const& pair)
{
    std::printf("%-34s %10.1f %10.1f %8.2f\n", label, pair.ours, pair.theirs, pair.ratio);
}

// The bare side of write_file_replacing: the same system calls, without its error handling.
void write_bare(std::filesystem::path const& path, std::string const& bytes)
{
    std::string temporary = path.string() + ".XXXXXX";
    int const descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return;
    for (std::size_t written = 0; written < bytes.size();) {
        ssize_t const n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::fsync(descriptor);
    ::close(descriptor);
    ::rename(temporary.c_str(), path.c_str());
}

}

int main()
{
    bench::ScratchFolder folder("varno-bench-io");
    auto opened = db::open_novels_db_at(folder.path() / "novels.db");
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().what.c_str());
        return 1;
    }
    auto novels_db = std::move(*opened);
    bench::Prose prose(bench::Prose::Options { .seed = 3 });
    auto const chapters = novel_chapters(prose);
    auto const text = tagged_text(chapters);
    std::printf("tagged novel: %d chapters, %d paragraphs, %d words, %.1f MB, deflates %.1f:1\n", chapter_count,
        chapter_count * paragraphs_per_chapter, chapter_count * paragraphs_per_chapter * words_per_paragraph,
        static_cast<double>(text.size()) / 1e6, bench::deflate_ratio(text));
    std::printf("ms, medians of %d interleaved rounds; ratio: ours / floor\n", rounds);
    std::printf("%-34s %10s %10s %8s\n", "", "ours", "floor", "ratio");

    // Each run writes a novel of its own, deleted again outside the time measured.
    auto timed_then_deleted = [&](std::function<std::int64_t()> const& write) {
        std::int64_t novel_id = 0;
        double const ms = bench::time_ms([&] { novel_id = write(); });
        (void)db::delete_novel(novels_db, novel_id);
        return ms;
    };
    print_pair("import_novel / the same writes", bench::compare(rounds,
        [&] {
            return timed_then_deleted([&] {
                auto response = db::import_novel(novels_db, text, "import", std::nullopt);
                return response.data.value("novel_id", std::int64_t { 0 });
            });
        },
        [&] {
            return timed_then_deleted([&] {
                auto novel = db::insert_novel(novels_db, "رواية طويلة", "import", "ar");
                for (int c = 0; c < chapter_count; ++c) {
                    auto chapter = db::insert_chapter(novels_db, novel->id, c + 1, chapters[c].title);
                    for (int p = 0; p < paragraphs_per_chapter; ++p)
                        (void)db::insert_paragraph(novels_db, chapter->id, p + 1, chapters[c].paragraphs[p]);
                }
                return novel->id;
            });
        }));

    auto imported = db::import_novel(novels_db, text, "import", std::nullopt);
    std::int64_t const novel_id = imported.data.value("novel_id", std::int64_t { 0 });
    nlohmann::json tree;
    print_pair("get_export_data / read and decipher", bench::compare(rounds,
        [&] { return bench::time_ms([&] { tree = db::get_export_data(novels_db, novel_id, "ar").data; }); },
        [&] { return bench::time_ms([&] { (void)db::list_novel_paragraphs(novels_db, novel_id); }); }));

    // The blocks the page sends for the files, as JSON text.
    auto blocks_json = nlohmann::json::array({ { { "t", "h1" }, { "v", tree["novel_title"] } } });
    for (auto const& chapter : tree["chapters"]) {
        blocks_json.push_back({ { "t", "h2" }, { "v", chapter["title"] } });
        for (auto const& paragraph : chapter["paragraphs"])
            blocks_json.push_back({ { "t", "p" }, { "v", paragraph["text"] } });
        blocks_json.push_back({ { "t", "blank" } });
    }
    auto const content = blocks_json.dump();
    std::vector<commands::ExportBlock> blocks;
    nlohmann::json parsed;
    print_pair("read blocks / parse their JSON", bench::compare(rounds,
        [&] { return bench::time_ms([&] { blocks = commands::parse_export_blocks(content); }); },
        [&] { return bench::time_ms([&] { parsed = nlohmann::json::parse(content); }); }));

    print_pair("write_file_replacing / bare calls", bench::compare(rounds,
        [&] { return bench::time_ms([&] { (void)commands::write_file_replacing(folder.path() / "ours.txt", content); }); },
        [&] { return bench::time_ms([&] { write_bare(folder.path() / "bare.txt", content); }); }));

    std::printf("built alone (median of %d runs after one):\n", rounds);
    auto build = [&](char const* name, std::function<Result<std::string>()> const& make) {
        std::string bytes;
        auto const figures = bench::interleave(rounds, { [&] {
            return bench::time_ms([&] {
                if (auto built = make())
                    bytes = std::move(*built);
            });
        } });
        std::printf("%-34s %10.1f ms (%.2f MB)\n", name, bench::median(figures[0]), static_cast<double>(bytes.size()) / 1e6);
    };
    build("novel.docx", [&] { return commands::docx_package(commands::docx_body(blocks, commands::DocumentLanguage::Arabic)); });
    build("novel.epub", [&] { return commands::epub_book(blocks, commands::DocumentLanguage::Arabic, commands::new_book_identifier()); });
    build("novel.fb2", [&] { return Result<std::string>(commands::fb2_document(blocks, commands::DocumentLanguage::Arabic, "2026-01-01")); });
    return 0;
}
