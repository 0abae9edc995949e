#pragma once

// What the benchmarks share: medians, the interleaved rounds in which a side of ours and its
// baseline are timed, a scratch folder under TMPDIR, and generated prose that compresses about
// as well as a real novel does.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace varno::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Wall time of one run of `work`, in milliseconds.
inline double time_ms(std::function<void()> const& work)
{
    auto const start = Clock::now();
    work();
    return milliseconds(Clock::now() - start);
}

// CPU time of the whole process (every thread) or of the calling thread, in milliseconds.
inline double cpu_ms(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
inline double process_cpu_ms() { return cpu_ms(CLOCK_PROCESS_CPUTIME_ID); }
inline double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }

// Runs every side once to warm up, then `rounds` rounds of one run of each side, the side that
// goes first moving on by one from round to round, so that all sides meet the same load and the
// same caches. A side runs once and answers its figure (a time); the answer holds each side's
// figures, round by round.
inline std::vector<std::vector<double>> interleave(int rounds, std::vector<std::function<double()>> const& sides)
{
    for (auto const& side : sides)
        (void)side();
    std::vector<std::vector<double>> figures(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < sides.size(); ++turn) {
            std::size_t const side = (static_cast<std::size_t>(round) + turn) % sides.size();
            figures[side].push_back(sides[side]());
        }
    }
    return figures;
}

// The medians of two sides' figures and of their rounds' ratios ours / theirs.
struct Pair {
    double ours {};
    double theirs {};
    double ratio {};
};

inline Pair pair_of(std::vector<double> const& ours, std::vector<double> const& theirs)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    return Pair { median(ours), median(theirs), median(ratios) };
}

// Two sides timed in interleaved rounds (see interleave).
inline Pair compare(int rounds, std::function<double()> const& ours, std::function<double()> const& theirs)
{
    auto const figures = interleave(rounds, { ours, theirs });
    return pair_of(figures[0], figures[1]);
}

// A fresh folder under TMPDIR (or /tmp), removed with its contents when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::perror("scratch folder");
            std::exit(1);
        }
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Size of `text` / its size deflated by zlib at the default level.
inline double deflate_ratio(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<Bytef const*>(text.data()), static_cast<uLong>(text.size()),
            Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return 0;
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

// A seeded word model of a novel: Arabic words made from random roots in the language's
// patterns, with prefixes and suffixes, some written with their vowel marks, a share of English
// words, and the commonest words of both languages in front; words are drawn with Zipf-like
// frequencies over a vocabulary of some 20,000 forms and strung into sentences. Deflated it
// shrinks about as much as a real novel (3 to 4 times), where a cycle of a few words shrinks
// hundreds of times.
class Prose {
public:
    struct Options {
        std::uint32_t seed = 1;
        double english_share = 0.1;   // of the words drawn
        double marked_share = 0.2;    // of the Arabic vocabulary written with its vowel marks
        std::size_t arabic_words = 18000;
        std::size_t english_words = 3000;
    };

    explicit Prose(Options const& options)
        : m_random(options.seed)
        , m_english_share(options.english_share)
    {
        build_arabic(options.arabic_words, options.marked_share);
        build_english(options.english_words);
        m_arabic_weights = zipf_weights(m_arabic.size());
        m_english_weights = zipf_weights(m_english.size());
    }

    // One word drawn from the model.
    std::string const& word()
    {
        bool const english = std::uniform_real_distribution<double>(0, 1)(m_random) < m_english_share;
        auto const& words = english ? m_english : m_arabic;
        auto const& weights = english ? m_english_weights : m_arabic_weights;
        double const u = std::uniform_real_distribution<double>(0, weights.back())(m_random);
        auto const at = std::upper_bound(weights.begin(), weights.end(), u) - weights.begin();
        return words[std::min<std::size_t>(static_cast<std::size_t>(at), words.size() - 1)];
    }

    // `words` words in sentences of 4 to 24 words, each ending with a full stop or a question
    // or exclamation mark, commas here and there; Arabic punctuation after Arabic words.
    std::string paragraph(int words)
    {
        std::string text;
        int left_in_sentence = sentence_length();
        for (int w = 0; w < words; ++w) {
            if (w)
                text += ' ';
            std::string const& next = word();
            text += next;
            bool const arabic = static_cast<unsigned char>(next[0]) >= 0x80;
            if (--left_in_sentence == 0 || w + 1 == words) {
                int const end = static_cast<int>(m_random() % 10);
                text += end < 8 ? "." : end == 8 ? (arabic ? "؟" : "?") : "!";
                left_in_sentence = sentence_length();
            } else if (m_random() % 9 == 0) {
                text += arabic ? "،" : ",";
            }
        }
        return text;
    }

    std::mt19937& random() { return m_random; }

private:
    int sentence_length() { return 4 + static_cast<int>(m_random() % 21); }

    // Cumulative weights 1 / (rank + 2.7), Mandelbrot's form of Zipf's law for word frequencies.
    static std::vector<double> zipf_weights(std::size_t count)
    {
        std::vector<double> cumulative;
        double sum = 0;
        for (std::size_t rank = 1; rank <= count; ++rank) {
            sum += 1.0 / (static_cast<double>(rank) + 2.7);
            cumulative.push_back(sum);
        }
        return cumulative;
    }

    void build_arabic(std::size_t count, double marked_share)
    {
        static constexpr char const* common[] = { "في", "من", "على", "إلى", "أن", "لا", "ما", "كان", "هو", "هي",
            "قد", "ثم", "لم", "عن", "مع", "هذا", "هذه", "الذي", "التي", "كل", "بعد", "قبل", "حتى", "إذا", "لكن", "أو",
            "عند", "كانت", "بين", "وهو", "وهي", "له", "لها", "فيه", "منه", "ذلك", "تلك", "حين", "كما", "غير" };
        // Consonants with rough weights: the common letters repeat.
        static constexpr char const* letters[] = { "ب", "ت", "ث", "ج", "ح", "خ", "د", "ذ", "ر", "ز", "س", "ش", "ص",
            "ض", "ط", "ظ", "ع", "غ", "ف", "ق", "ك", "ل", "م", "ن", "ه", "و", "ي", "ل", "م", "ن", "ر", "ب", "ت", "ع",
            "س", "ق", "ك", "د" };
        // Patterns: 1, 2, 3 stand for the root's letters; each with its vowel marks.
        struct Pattern { char const* bare; char const* marked; };
        static constexpr Pattern patterns[] = { { "123", "1َ2َ3َ" }, { "1ا23", "1َا2ِ3" }, { "م12و3", "مَ12ْو3" },
            { "12ا3", "1ِ2َا3" }, { "ت12ي3", "تَ12ْي3" }, { "م123", "مُ1َ2ِّ3" }, { "ي123", "يَ12ْ3ُ" },
            { "ت123", "تَ1َ2َّ3َ" }, { "است12ا3", "اسْتِ12ْا3" }, { "12و3", "1ُ2ُو3" }, { "أ12ا3", "أَ12ْا3" },
            { "1ا2و3", "1َا2ُو3" }, { "م12ا3", "مِ12ْا3" }, { "ا1ت2ا3", "اِ1ْتِ2َا3" } };
        static constexpr char const* prefixes[] = { "", "", "", "", "ال", "ال", "ال", "و", "وال", "ب", "بال", "ل", "ف" };
        static constexpr char const* suffixes[] = { "", "", "", "", "", "ة", "ات", "ون", "ين", "ها", "هم", "ه", "ي",
            "نا", "وا", "ت" };
        for (char const* word : common)
            m_arabic.emplace_back(word);
        while (m_arabic.size() < count) {
            std::string root[3];
            for (auto& letter : root)
                letter = letters[m_random() % std::size(letters)];
            Pattern const& pattern = patterns[m_random() % std::size(patterns)];
            bool const marked = std::uniform_real_distribution<double>(0, 1)(m_random) < marked_share;
            std::string word = prefixes[m_random() % std::size(prefixes)];
            for (char const* c = marked ? pattern.marked : pattern.bare; *c; ++c) {
                if (*c >= '1' && *c <= '3')
                    word += root[*c - '1'];
                else
                    word += *c;
            }
            word += suffixes[m_random() % std::size(suffixes)];
            m_arabic.push_back(std::move(word));
        }
    }

    void build_english(std::size_t count)
    {
        static constexpr char const* common[] = { "the", "and", "of", "to", "a", "in", "was", "he", "she", "it",
            "that", "his", "her", "with", "for", "had", "on", "at", "as", "not", "but", "they", "be", "from", "by",
            "you", "said", "all", "were", "one", "there", "out", "when", "into", "what", "Then", "He", "She", "The" };
        static constexpr char const* onsets[] = { "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t", "w",
            "br", "cl", "dr", "gr", "st", "th", "sh", "ch", "tr", "pl", "" };
        static constexpr char const* vowels[] = { "a", "e", "i", "o", "u", "ea", "ou", "ai", "ee", "y" };
        static constexpr char const* codas[] = { "", "", "n", "r", "s", "t", "d", "l", "ng", "ck", "st", "m", "nd", "rt" };
        static constexpr char const* endings[] = { "", "", "", "s", "ed", "ing", "ly", "er" };
        for (char const* word : common)
            m_english.emplace_back(word);
        while (m_english.size() < count) {
            std::string word;
            int const syllables = 1 + static_cast<int>(m_random() % 3);
            for (int s = 0; s < syllables; ++s) {
                word += onsets[m_random() % std::size(onsets)];
                word += vowels[m_random() % std::size(vowels)];
                word += codas[m_random() % std::size(codas)];
            }
            word += endings[m_random() % std::size(endings)];
            if (m_random() % 12 == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            m_english.push_back(std::move(word));
        }
    }

    std::mt19937 m_random;
    double m_english_share;
    std::vector<std::string> m_arabic;
    std::vector<std::string> m_english;
    std::vector<double> m_arabic_weights;
    std::vector<double> m_english_weights;
};

}
