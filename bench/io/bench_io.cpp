// Import, export tree and file writing of a 150,000-word tagged novel, timed and printed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/docx_writer.h"
#include "commands/epub_writer.h"
#include "commands/export_blocks.h"
#include "commands/fb2_writer.h"
#include "commands/save_file.h"
#include "db/connection.h"
#include "db/export/export_tree.h"
#include "db/import/import_novel.h"

using namespace varno;

namespace {

constexpr int chapter_count = 30;
constexpr int paragraphs_per_chapter = 100;
constexpr int words_per_paragraph = 50;

std::string tagged_novel()
{
    char const* words[] = { "كان", "الليل", "طويلا", "the", "river", "ومضى", "نحو", "البحر", "slowly", "قال:" };
    std::string text = "###NOVEL\nرواية طويلة\n";
    int word = 0;
    for (int c = 1; c <= chapter_count; ++c) {
        text += "###CHAPTER\nالفصل " + std::to_string(c) + "\n";
        for (int p = 0; p < paragraphs_per_chapter; ++p) {
            text += "###PARAG\n";
            for (int w = 0; w < words_per_paragraph; ++w) {
                text += words[word++ % 10];
                text += (w % 17 == 16) ? '\n' : ' ';
            }
            text += '\n';
        }
    }
    return text;
}

double milliseconds_of(std::function<void()> const& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}

int main()
{
    char pattern[] = "/tmp/varno-bench-io-XXXXXX";
    std::filesystem::path folder = ::mkdtemp(pattern);
    auto opened = db::open_novels_db_at(folder / "novels.db");
    if (!opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().what.c_str());
        return 1;
    }
    auto novels_db = std::move(*opened);
    auto const text = tagged_novel();
    std::printf("tagged novel: %d chapters, %d paragraphs, %d words, %.1f MB\n", chapter_count,
        chapter_count * paragraphs_per_chapter, chapter_count * paragraphs_per_chapter * words_per_paragraph,
        static_cast<double>(text.size()) / 1e6);

    std::int64_t novel_id = 0;
    double ms = milliseconds_of([&] {
        auto response = io::import_novel(novels_db, text, "import", std::nullopt);
        novel_id = response.data.value("novel_id", std::int64_t { 0 });
    });
    std::printf("import_novel:        %8.1f ms\n", ms);

    nlohmann::json tree;
    ms = milliseconds_of([&] { tree = io::get_export_data(novels_db, novel_id, "ar").data; });
    std::printf("get_export_data:     %8.1f ms (%zu chapters)\n", ms, tree["chapters"].size());

    auto blocks_json = nlohmann::json::array({ { { "t", "h1" }, { "v", tree["novel_title"] } } });
    for (auto const& chapter : tree["chapters"]) {
        blocks_json.push_back({ { "t", "h2" }, { "v", chapter["title"] } });
        for (auto const& paragraph : chapter["paragraphs"])
            blocks_json.push_back({ { "t", "p" }, { "v", paragraph["text"] } });
        blocks_json.push_back({ { "t", "blank" } });
    }
    auto const content = blocks_json.dump();
    std::vector<io::ExportBlock> blocks;
    ms = milliseconds_of([&] { blocks = io::parse_export_blocks(content); });
    std::printf("read blocks:         %8.1f ms (%zu blocks)\n", ms, blocks.size());

    auto write = [&](char const* name, std::function<Result<std::string>()> const& build) {
        std::string bytes;
        double build_ms = milliseconds_of([&] {
            auto built = build();
            if (built)
                bytes = std::move(*built);
        });
        double write_ms = milliseconds_of([&] { (void)io::write_file_replacing(folder / name, bytes); });
        std::printf("%-20s %8.1f ms build + %6.1f ms write (%.2f MB)\n", name, build_ms, write_ms,
            static_cast<double>(bytes.size()) / 1e6);
    };
    write("novel.docx", [&] { return io::docx_package(io::docx_body(blocks, io::DocumentLanguage::Arabic)); });
    write("novel.epub", [&] { return io::epub_book(blocks, io::DocumentLanguage::Arabic, io::new_book_identifier()); });
    write("novel.fb2", [&] { return Result<std::string>(io::fb2_document(blocks, io::DocumentLanguage::Arabic, "2026-01-01")); });

    std::filesystem::remove_all(folder);
    return 0;
}
