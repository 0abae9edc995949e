/*
 * Turns database records and the page's chat selection into prompt text. The knowledge base and
 * the chapter list each become one text; chat_user_text puts labelled context sections before the
 * question, and conversation_history writes earlier turns with chat markers. The functions share
 * no state and fill their patterns with format_template, so braces in an author's text come
 * through untouched.
 */
#include "ai/prompt_context.h"

#include "ai/prompts.h"

namespace varno::ai {

namespace {

// A code such as "fr" gets Arabic here and English from arabic_or_english, so swapping the two
// changes the output for such codes.
std::string_view english_or_arabic(std::string_view lang, std::string_view english, std::string_view arabic)
{
    return lang == "en" ? english : arabic;
}

std::string_view arabic_or_english(std::string_view lang, std::string_view english, std::string_view arabic)
{
    return lang == "ar" ? arabic : english;
}

template<typename Item, typename Format>
std::string join_items(std::vector<Item> const& items, Format format)
{
    std::string body;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            body += "\n\n";
        body += format(items[i]);
    }
    return body;
}

}

std::string format_knowledge_text(std::vector<db::KnowledgeEntry> const& entries, std::string_view lang)
{
    if (entries.empty())
        return std::string(english_or_arabic(lang, "No data entries.", "لا توجد بيانات."));
    std::string text(english_or_arabic(lang, "Novel data (knowledge base):", "بيانات الرواية:"));
    text += "\n";
    // A heading is written only where the section changes, so entries need to arrive grouped:
    // sections A, A, B, A print [A], [B], [A]. As this starts empty, leading entries without a
    // section get no heading.
    std::string previous_section;
    for (auto const& entry : entries) {
        if (entry.section != previous_section)
            text += format_template("\n[{}]\n", { entry.section });
        previous_section = entry.section;
        text += entry.title.empty() ? format_template("- {}\n", { entry.content })
                                    : format_template("- {}: {}\n", { entry.title, entry.content });
    }
    return text;
}

std::string format_chapter_stats_text(std::vector<db::Chapter> const& chapters, std::string_view lang)
{
    if (chapters.empty())
        return std::string(english_or_arabic(lang, "The novel has no chapters yet.", "الرواية لا تحتوي على فصول بعد."));
    std::string text(english_or_arabic(lang, "Novel chapters:", "فصول الرواية:"));
    for (auto const& chapter : chapters) {
        auto number = std::to_string(chapter.chapter_number);
        // A missing title and an empty one are treated alike: in English, chapter 4 with neither
        // title nor counts prints as "4- Chapter 4: paragraphs 0, words: 0".
        std::string title = chapter.title.value_or("");
        if (title.empty())
            title = format_template(english_or_arabic(lang, "Chapter {}", "فصل {}"), { number });
        text += "\n";
        text += format_template(english_or_arabic(lang, "{}- {}: paragraphs {}, words: {}", "{}- {}: عدد الفقرات {}، عدد الكلمات: {}"),
            { number, title, std::to_string(chapter.paragraph_count.value_or(0)), std::to_string(chapter.word_count.value_or(0)) });
    }
    text += "\n";
    return text;
}

std::string chat_user_text(std::string_view lang, std::string_view question, ChatSelection const& selection,
    std::string_view statistics)
{
    // Sections are collected first, so blank lines fall only between those present, and an empty
    // list leaves no heading behind.
    std::vector<std::string> sections;
    auto add = [&](std::string_view english, std::string_view arabic, std::string const& body) {
        sections.push_back(format_template("[{}]\n{}", { arabic_or_english(lang, english, arabic), body }));
    };
    if (!statistics.empty())
        add("Novel statistics", "إحصائيات الرواية", std::string(statistics));
    if (!selection.data.empty()) {
        add("Relevant data", "بيانات ذات صلة", join_items(selection.data, [](SelectedData const& item) {
            return format_template("[{}] {}: {}", { item.section, item.title, item.content });
        }));
    }
    if (!selection.paragraphs.empty()) {
        auto pattern = arabic_or_english(lang, "Paragraph {} from {}:\n{}", "فقرة {} من {}:\n{}");
        add("Selected paragraphs", "الفقرات المحددة", join_items(selection.paragraphs, [&](SelectedParagraph const& item) {
            return format_template(pattern, { std::to_string(item.paragraph_number), item.chapter_name, item.text });
        }));
    }
    if (!selection.critiques.empty()) {
        add("Novel critique", "نقد الرواية", join_items(selection.critiques, [](SelectedCritique const& item) {
            return item.label.empty() ? item.text : format_template("{}: {}", { item.label, item.text });
        }));
    }
    if (!selection.conversations.empty()) {
        add("Relevant past conversations", "محادثات سابقة ذات صلة",
            join_items(selection.conversations, [](SelectedConversation const& item) {
                return format_template("Q: {}\nA: {}", { item.user_message, item.assistant_message });
            }));
    }
    if (sections.empty())
        return std::string(question);
    std::string text = join_items(sections, [](std::string const& section) { return section; });
    text += "\n\n";
    text += question;
    return text;
}

std::string conversation_history(std::vector<ChatMessage> const& messages)
{
    // Pointers spare copies of the message texts; they stay valid because `messages` does not
    // change during the call.
    std::vector<std::pair<std::string const*, std::string const*>> exchanges;
    std::size_t const n = messages.size();
    // The bound n - 1 leaves out the final message, and n >= 2 keeps that subtraction from
    // wrapping at zero. With user, assistant, user, assistant, user, n is 5: pairs are taken at 0
    // and 2, then 5 < 4 ends the loop.
    for (std::size_t i = 0; n >= 2 && i + 1 < n - 1;) {
        if (messages[i].role == "user" && messages[i + 1].role == "assistant") {
            exchanges.emplace_back(&messages[i].content, &messages[i + 1].content);
            i += 2;
        } else {
            // Moving by one lets pairing resume after an unanswered message: in user, user,
            // assistant, the second user gets the answer.
            i += 1;
        }
    }
    // Five exchanges give first = 2, keeping 2, 3 and 4, oldest first; the test avoids unsigned
    // wrap when there are fewer than three.
    std::size_t const first = exchanges.size() > 3 ? exchanges.size() - 3 : 0;
    std::string text;
    for (std::size_t k = first; k < exchanges.size(); ++k) {
        text += format_template("<|im_start|>user\n{}<|im_end|>\n", { *exchanges[k].first });
        text += format_template("<|im_start|>assistant\n{}<|im_end|>\n", { *exchanges[k].second });
    }
    return text;
}

}
