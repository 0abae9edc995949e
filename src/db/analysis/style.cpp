/*
 * Counts the Arabic words that mark a narrative person and turns the counts into percentages. A
 * paragraph is split at white space, the pieces lose their trailing punctuation, and what is left
 * goes through an ordered set of whole-word, suffix and last-letter tests that yields one person
 * or none. Paragraph counts are summed into chapter counts, and percentages are worked out only
 * when the JSON is built, so the sums stay whole numbers.
 */
#include "db/analysis/style.h"

#include "common/utf8.h"
#include "common/white_space.h"

#include "db/analysis/text.h"


#include <array>

namespace varno::db {

namespace {

struct Marker {
    std::string_view text;
    Person person;
};

// The second person singular is listed twice because the comparison is on raw bytes: the form with
// a kasra differs from the bare one, and ending in a vowel mark it would match none of the later
// endings either.
constexpr std::array<Marker, 12> pronouns { {
    { "أنا", Person::Mutakallim }, { "نحن", Person::Mutakallim },
    { "أنت", Person::Mukhatab }, { "أنتِ", Person::Mukhatab }, { "أنتم", Person::Mukhatab },
    { "أنتن", Person::Mukhatab }, { "أنتما", Person::Mukhatab },
    { "هو", Person::Ghaib }, { "هي", Person::Ghaib }, { "هم", Person::Ghaib }, { "هن", Person::Ghaib },
    { "هما", Person::Ghaib },
} };

// Tried in this order: the first that applies decides.
constexpr std::array<Marker, 9> person_suffixes { {
    { "هما", Person::Ghaib }, { "كما", Person::Mukhatab }, { "نا", Person::Mutakallim },
    { "ني", Person::Mutakallim }, { "هم", Person::Ghaib }, { "هن", Person::Ghaib },
    { "ها", Person::Ghaib }, { "كم", Person::Mukhatab }, { "كن", Person::Mukhatab },
} };

// Whole words that end in one of letter_endings without marking a person; "في" would otherwise
// count as Mutakallim through its last letter.
constexpr std::array<std::string_view, 8> never_markers { "في", "أي", "كي", "ذي", "وجه", "ملك", "سلك", "درك" };

constexpr std::array<Marker, 3> letter_endings { {
    { "ي", Person::Mutakallim }, { "ه", Person::Ghaib }, { "ك", Person::Mukhatab },
} };

// Arabic letters take two bytes in UTF-8, so this asks for at least two of them; a lone "ه" has 2
// bytes and marks nothing.
constexpr std::size_t minimum_marker_bytes = 4;

bool is_trailing_person_punctuation(UChar32 c)
{
    switch (c) {
    case 0x060C: case '.': case '?': case 0x061F: case '!': case ':': case 0x061B: case '"':
    case '\'': case 0x00AB: case 0x00BB: case '-': case '(': case ')': case '[': case ']':
        return true;
    default:
        return false;
    }
}

// One count as a percentage with one decimal: 1 of 3 gives 33.3, so three equal shares add up to
// 99.9. A text without markers gives 0 instead of dividing zero by zero.
double share(std::uint64_t count, std::uint64_t total)
{
    if (total == 0)
        return 0.0;
    return round_places(static_cast<double>(count) / static_cast<double>(total) * 100, 1);
}

void put_counts(nlohmann::json& object, PersonCounts const& counts)
{
    auto total = counts.total();
    object["mutakallim"] = share(counts.mutakallim, total);
    object["ghaib"] = share(counts.ghaib, total);
    object["mukhatab"] = share(counts.mukhatab, total);
    object["total_markers"] = total;
}

}

void PersonCounts::add(PersonCounts const& other)
{
    mutakallim += other.mutakallim;
    ghaib += other.ghaib;
    mukhatab += other.mukhatab;
}

std::string_view trim_trailing_person_punctuation(std::string_view word)
{
    auto end = word.size();
    while (end > 0) {
        auto previous = end;
        auto c = previous_code_point(word, previous);
        if (!is_trailing_person_punctuation(c))
            break;
        end = previous;
    }
    return word.substr(0, end);
}

std::optional<Person> classify_person(std::string_view word)
{
    if (word.empty())
        return std::nullopt;
    for (auto const& pronoun : pronouns) {
        if (word == pronoun.text)
            return pronoun.person;
    }
    // Words with the definite article stop here, before the endings are tried: "الذي" would
    // otherwise count as Mutakallim for its last letter.
    if (word.size() < minimum_marker_bytes || word.starts_with("ال"))
        return std::nullopt;
    for (auto const& suffix : person_suffixes) {
        // The suffix needs something in front of it, so "كتابكم" gives Mukhatab while "كم" alone
        // does not.
        if (word.size() > suffix.text.size() && word.ends_with(suffix.text))
            return suffix.person;
    }
    for (auto never : never_markers) {
        if (word == never)
            return std::nullopt;
    }
    for (auto const& ending : letter_endings) {
        if (word.ends_with(ending.text))
            return ending.person;
    }
    return std::nullopt;
}

PersonCounts count_person_markers(std::string_view text)
{
    PersonCounts counts;
    for (auto word : split_white_space(text)) {
        // A piece made of punctuation alone trims to an empty view, which classify_person answers
        // with no person.
        auto person = classify_person(trim_trailing_person_punctuation(word));
        if (!person)
            continue;
        switch (*person) {
        case Person::Mutakallim: ++counts.mutakallim; break;
        case Person::Ghaib: ++counts.ghaib; break;
        case Person::Mukhatab: ++counts.mukhatab; break;
        }
    }
    return counts;
}

std::vector<ChapterStyle> style_of_chapters(std::vector<ChapterParagraphs> const& chapters)
{
    std::vector<ChapterStyle> result;
    result.reserve(chapters.size());
    for (auto const& chapter : chapters) {
        ChapterStyle style { .chapter = chapter.chapter, .counts = {}, .paragraphs = {} };
        for (auto const& paragraph : chapter.paragraphs) {
            auto counts = count_person_markers(paragraph.text);
            // The chapter's shares come from these sums, not from averaging its paragraphs: 1 of 1
            // and 1 of 3 make 2 of 4, so 50.0.
            style.counts.add(counts);
            style.paragraphs.push_back(ParagraphStyle { .para_number = paragraph.paragraph_number, .counts = counts });
        }
        result.push_back(std::move(style));
    }
    return result;
}

nlohmann::json to_json(std::vector<ChapterStyle> const& chapters)
{
    auto array = nlohmann::json::array();
    for (auto const& chapter : chapters) {
        auto paragraphs = nlohmann::json::array();
        for (auto const& paragraph : chapter.paragraphs) {
            nlohmann::json entry { { "para_number", paragraph.para_number } };
            put_counts(entry, paragraph.counts);
            paragraphs.push_back(std::move(entry));
        }
        nlohmann::json entry { { "chapter_id", chapter.chapter.id },
            { "chapter_number", chapter.chapter.chapter_number },
            { "title", chapter_display_title(chapter.chapter) }, { "paragraphs", std::move(paragraphs) } };
        put_counts(entry, chapter.counts);
        array.push_back(std::move(entry));
    }
    return array;
}

}
