#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text operations every analysis of the novel shares. Text is UTF-8; characters are code
// points. None of them changes letter case or drops stop words. Invalid UTF-8 bytes are treated
// as ordinary non-space, non-word characters and copied through unchanged where text is copied.
namespace varno::db {

// Removes short vowels, tanween, U+065F, U+0670 and the tatweel, folds every run of white space
// into one blank and trims white space at both ends. Shadda, sukun and U+0653..U+0655 stay.
std::string normalize_text(std::string_view text);

// The longest runs of word characters (letters, marks, decimal digits, connector punctuation,
// join controls, and every code point of U+0621..U+06FF), in order, each copied as it stands.
std::vector<std::string> tokenize_words(std::string_view text);

// The number of words tokenize_words finds, without building them.
std::size_t count_words(std::string_view text);

// Copies the text without U+064B..U+0655, U+065F, U+0670 and the tatweel U+0640.
std::string strip_arabic_diacritics(std::string_view text);

// The longest middle part that neither begins nor ends with word-end punctuation or white space.
std::string trim_word_punctuation(std::string_view text);

// True for a code point that belongs to a word in tokenize_words.
bool is_word_character(char32_t c);

}
