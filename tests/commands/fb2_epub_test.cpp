/*
 * Checks two book writers that take the same JSON block lists: one returns an FB2 text, the other
 * an EPUB archive. A test parses JSON into blocks, hands them to a writer with a language, and
 * compares the result with a golden file, literal text, raw header bytes or the verdict of an
 * outside checker. Output stays in memory until xmllint or epubcheck has to read it, and then goes
 * to a temporary folder. The date test changes the process-wide TZ variable, so a scope object
 * puts it back after each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <vector>

#include <zip.h>

#include "commands/epub_writer.h"
#include "commands/fb2_writer.h"
#include "common/files.h"

using namespace varno::commands;
using namespace varno::testing;

namespace {

// The raw string leaves \n and \" for the JSON parser to decode. It mixes in awkward input: markup
// characters in a heading, empty and trailing lines in a paragraph, an h3 ahead of the first h2, a
// number in place of text, and a table row without cells.
constexpr char const* fb2_fixture = R"([
    {"t":"p","v":"1 January"},{"t":"blank"},{"t":"h1","v":"A & <B>"},{"t":"p","v":"a\n\nb\n"},
    {"t":"h3","v":"sub"},{"t":"h2","v":"Second"},{"t":"p","v":5},
    {"t":"table","headers":["A","B"],"rows":[["1","2"],[]]},{"t":"p","v":"it's \"q\""}
])";

// Sets TZ for the test's lifetime.
class ZoneScope {
public:
    explicit ZoneScope(char const* zone)
    {
        // Copied before setenv runs, because the pointer from getenv may not survive a change to
        // the environment.
        if (char const* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

struct ZipEntryInfo {
    std::string name;
    int method;
};

// Lists the entries in archive order. The 0 passed with the buffer tells libzip not to free it, so
// the caller's bytes must outlive the archive. Names are copied into strings because libzip's own
// pointers end with zip_close. Bytes that do not open as a ZIP give an empty list.
std::vector<ZipEntryInfo> list_zip(std::string const& bytes)
{
    std::vector<ZipEntryInfo> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A successful open takes over the source; after a failed one it still belongs to the
        // caller.
        zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        entries.push_back({ stat.name, stat.comp_method });
    }
    zip_close(archive);
    return entries;
}

// Reads a little-endian 16-bit field: bytes 08 00 give 8. The casts to uint8_t stop a byte of 0x80
// or more from being sign-extended into the high half. Both at and at + 1 must lie inside the
// string.
uint16_t little16(std::string const& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}

TEST(Fb2Writer, MatchesTheGoldenFile)
{
    // The date is passed in, not taken from the clock, so the golden file matches on any day.
    auto text = fb2_document(parse_export_blocks(fb2_fixture), DocumentLanguage::Arabic, "2026-01-02");
    EXPECT_EQ(text, read_bytes(source_path("tests/commands/golden/sample.fb2")));

    TempFolder folder;
    write_bytes(folder.path() / "book.fb2", text);
    auto lint = run_command("xmllint --noout --nonet '" + (folder.path() / "book.fb2").string() + "'");
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(Fb2Writer, EmptyDocument)
{
    // An empty list, a JSON value that is no list, and text that is no JSON must each give a
    // complete book with an empty body. The upper-case "AR" is not recognised as a language code,
    // hence the "en" expected below.
    for (auto const* content : { "[]", "{}", "not json" }) {
        SCOPED_TRACE(content);
        auto text = fb2_document(parse_export_blocks(content), document_language("AR"), "2026-05-06");
        EXPECT_NE(text.find("<book-title>Novel</book-title>\n      <lang>en</lang>"), std::string::npos);
        EXPECT_NE(text.find("<date value=\"2026-05-06\">2026-05-06</date>"), std::string::npos);
        EXPECT_TRUE(text.ends_with("  <body>\n  </body>\n</FictionBook>"));
    }
}

TEST(Fb2Writer, DateIsInTheLocalZone)
{
    std::time_t const noon_utc = 1767355200; // 2026-01-02 12:00:00 UTC
    struct Case { char const* zone; char const* date; };
    // POSIX zone strings count hours west of UTC, so the sign looks reversed. XXX-14 is 14 hours
    // ahead, making noon 02:00 on the 3rd; XXX+13 is 13 hours behind, making it 23:00 on the 1st.
    Case const cases[] = { { "UTC0", "2026-01-02" }, { "XXX-14", "2026-01-03" }, { "XXX+13", "2026-01-01" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope zone(c.zone);
        EXPECT_EQ(local_date(noon_utc), c.date);
    }
}

TEST(EpubWriter, ContentDocument)
{
    auto blocks = parse_export_blocks(R"([
        {"t":"p","v":"a\nb"},{"t":"p","v":""},{"t":"h1","v":"T & U"},{"t":"h2","v":"x<y"},{"t":"h3","v":"z"},
        {"t":"blank"},{"t":"table","headers":["H"],"rows":[["1","2"],[]]},{"t":"table","headers":["Only"]}
    ])");
    auto document = epub_content_document(blocks, DocumentLanguage::Arabic);
    // The title comes from the h1 although two paragraphs precede it. A blank block gets a
    // non-breaking space while an empty paragraph stays empty. XHTML 1.1 wants a cell in each row
    // and a row in each tbody, so the empty row gets one empty td and the table without rows puts
    // its headers in the tbody.
    std::string const expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ar\" lang=\"ar\">\n"
        "<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; charset=UTF-8\"/>\n"
        "<title>T &amp; U</title>\n"
        "<style type=\"text/css\">\n"
        "body { direction: rtl; font-family: serif; }\n"
        "h1, h2, h3 { font-weight: bold; }\n"
        "p { margin: 0.4em 0; }\n"
        "table { border-collapse: collapse; width: 100%; }\n"
        "td, th { padding: 4px 8px; border: 1px solid #999; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<p>a<br/>b</p>\n"
        "<p></p>\n"
        "<h1>T &amp; U</h1>\n"
        "<h2>x&lt;y</h2>\n"
        "<h3>z</h3>\n"
        "<p>&#160;</p>\n"
        "<table>\n<thead><tr><th>H</th></tr></thead>\n<tbody>\n<tr><td>1</td><td>2</td></tr>\n<tr><td></td></tr>\n</tbody></table>\n"
        "<table>\n<tbody><tr><th>Only</th></tr></tbody></table>\n"
        "</body>\n"
        "</html>";
    EXPECT_EQ(document, expected);

    auto empty = epub_content_document({}, document_language("fr"));
    EXPECT_NE(empty.find("xml:lang=\"en\" lang=\"en\""), std::string::npos);
    EXPECT_NE(empty.find("<title>Novel</title>"), std::string::npos);
    EXPECT_NE(empty.find("direction: ltr;"), std::string::npos);
    EXPECT_TRUE(empty.ends_with("<body>\n</body>\n</html>"));
}

TEST(EpubWriter, ContainerLayout)
{
    auto book = epub_book(parse_export_blocks(R"([{"t":"h1","v":"<T>"}])"), DocumentLanguage::English,
        new_book_identifier());
    ASSERT_TRUE(book) << book.error().what;

    // The first local header: "mimetype", stored, no data descriptor, no extra field, so the
    // media type sits at byte 38.
    ASSERT_GT(book->size(), 58u);
    EXPECT_EQ(book->substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(little16(*book, 6) & 0x0008, 0);  // general purpose flags: no data descriptor
    EXPECT_EQ(little16(*book, 8), 0);           // stored
    EXPECT_EQ(little16(*book, 26), 8);          // name length
    EXPECT_EQ(little16(*book, 28), 0);          // extra field length
    EXPECT_EQ(book->substr(30, 8), "mimetype");
    EXPECT_EQ(book->substr(38, 20), "application/epub+zip");

    auto entries = list_zip(*book);
    ASSERT_EQ(entries.size(), 5u);
    std::vector<std::string> names;
    for (auto const& entry : entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string> { "mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                         "OEBPS/toc.ncx", "OEBPS/content.xhtml" }));
    EXPECT_EQ(entries[0].method, ZIP_CM_STORE);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << entries[i].name;

    // No entry anywhere carries a data descriptor or an extra field.
    for (size_t at = book->find("PK\x03\x04"); at != std::string::npos; at = book->find("PK\x03\x04", at + 4)) {
        EXPECT_EQ(little16(*book, at + 6) & 0x0008, 0);
        EXPECT_EQ(little16(*book, at + 28), 0);
    }
}

// epubcheck starts a JVM and checks one book per run: the two languages' runs go side by side,
// each book holding every kind of block.
TEST(EpubWriter, EpubcheckAcceptsArabicAndEnglishBooks)
{
    TempFolder folder;
    struct Case { char const* lang; char const* content; };
    Case const cases[] = {
        { "ar", R"([{"t":"p","v":"١ يناير"},{"t":"blank"},{"t":"h1","v":"رواية & <اختبار>"},
                   {"t":"h2","v":"الفصل ١"},{"t":"h3","v":"قسم"},{"t":"p","v":"سطر أول،\nسطر ثانٍ.\n"},
                   {"t":"p","v":"حرف\u0001 محظور"},{"t":"blank"},
                   {"t":"table","headers":["أ","ب"],"rows":[["١","٢"],[]]},{"t":"table","headers":["وحيد"]}])" },
        { "en", R"([{"t":"h1","v":"It's \"Novel\" & Co"},{"t":"h2","v":"Chapter 1"},{"t":"h3","v":"Part"},
                   {"t":"p","v":"First line\nsecond line"},{"t":"p","v":""},{"t":"blank"},
                   {"t":"table","headers":["Word","Count"],"rows":[["the","12"],["a"],[]]}])" },
    };
    // Declared after the folder, so it is destroyed first. A future from std::async waits in its
    // destructor, so even an early ASSERT return keeps the books on disk until the running checks
    // end.
    std::vector<std::future<CommandOutput>> checks;
    for (auto const& c : cases) {
        auto book = epub_book(parse_export_blocks(c.content), document_language(c.lang), new_book_identifier());
        ASSERT_TRUE(book) << c.lang << ": " << book.error().what;
        auto path = folder.path() / (std::string(c.lang) + ".epub");
        write_bytes(path, *book);
        checks.push_back(std::async(std::launch::async, run_command,
            "java -jar /usr/share/java/epubcheck.jar '" + path.string() + "'"));
    }
    // Futures were added in the order of the cases, so the index also names the language.
    for (std::size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE(cases[i].lang);
        auto check = checks[i].get();
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output.find("ERROR"), std::string::npos) << check.output;
    }
}
