/*
 * Pins the texts built for the model: filled templates, system prompts and task instructions by
 * language, and the context put together from a novel's entries, chapters, selections and earlier
 * messages. The functions are called with plain values, so no model or database is needed. Many
 * expectations are whole strings, and there a changed space or line break fails the test; the
 * others look for a telling beginning, ending or fragment. The language code is passed to nearly
 * all of these functions, and they do not all treat an unknown code alike.
 */
#include "ai/prompts.h"
#include "ai/prompt_context.h"

#include <gtest/gtest.h>

using namespace varno;
using namespace varno::ai;

TEST(FormatTemplate, OnePassWithFirstArgumentReused)
{
    // The first {} takes "{}", the second takes "{0}", and {0} takes the first argument again.
    // Inserted text is not scanned for placeholders; a second pass would replace the braces that
    // came in with the arguments.
    EXPECT_EQ(ai::format_template("a {} b {} c {0}", { "{}", "{0}" }), "a {} b {0} c {}");
    // The second placeholder has no argument left and becomes empty text.
    EXPECT_EQ(ai::format_template("{}{}", { "x" }), "x");
    // A single brace is not a placeholder and is copied as it stands.
    EXPECT_EQ(ai::format_template("no braces {", {}), "no braces {");
}

TEST(PromptTexts, LanguageTestsDiffer)
{
    struct Case { char const* lang; bool english_system; bool english_instruction; };
    // Two different language rules are at work. The system prompt and the measure definitions are
    // English for exactly "en", so "fr", "" and "EN" get the other text. The two instructions are
    // Arabic for "ar" and English for the rest of these codes. Merging the rules into one would
    // change the "fr", "" and "EN" rows.
    constexpr Case cases[] = { { "en", true, true }, { "ar", false, false }, { "fr", false, true }, { "", false, true },
                               { "EN", false, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(ai::novel_system_prompt(c.lang, "N").starts_with("You are"), c.english_system);
        EXPECT_EQ(ai::measure_definition(c.lang, "pacing").starts_with("Below is"), c.english_system);
        EXPECT_EQ(ai::suggest_instruction(c.lang, "p").starts_with("Previous paragraph:\np\n\n"), c.english_instruction);
        EXPECT_EQ(ai::data_roadmap_instruction(c.lang).starts_with("You have"), c.english_instruction);
    }
}

TEST(PromptTexts, ComposedInstructionsByteForByte)
{
    struct Case { char const* label; std::string actual; std::string expected; };
    // Several rows hold edge cases. An empty novel name leaves the quotation marks «» around
    // nothing, and an empty chapter name gives "this chapter" in place of a quoted title. The
    // level "Chapter" with a capital is not the level "chapter", so the text speaks of the novel
    // and the name "One" does not appear. The author's own "{} {0}" comes through unchanged,
    // because it is inserted as an argument and not read as a template.
    Case const cases[] = {
        { "system prompt, no name", ai::novel_system_prompt("ar", ""),
            "أنت مساعد ذكي على الكتابة والإبداع والنقد في مجال الرواية، تساعد الكاتب في تطوير روايته «»، افهم المحتوى "
            "الذي يقدمه لك الآن، ورد على طلبه بوعي ودراية وبلغة عربية. أجب حصراً على طلب أو سؤال الكاتب، لا تُضف "
            "معلومات أو بيانات غير مطلوبة من الكاتب. ولا تكرر كلامك، أو تفسر عباراتك." },
        { "condense, no chapter", ai::critique_condense_instruction("en", "", "Tone", "Voice", "1. a\n\n2. b"),
            "Criterion: Tone\nDescription: Voice\n\nTask: Write one critical observation only, without numbering or "
            "heading, per the criterion and description above, summarizing the most salient points in the following "
            "critical notes on this chapter:\n\n1. a\n\n2. b" },
        { "condense, Dawn", ai::critique_condense_instruction("ar", "Dawn", "م", "و", "n"),
            "المعيار: م\nوصف المعيار: و\n\nالمهمة: اكتب ملاحظة نقدية واحدة فقط، دون ترقيم ولا عنوان، وفق المعيار ووصفه "
            "المحددين أعلاه، تلخّص أبرز ما ورد في الملاحظات النقدية التالية على الفصل المعنون «Dawn»:\n\nn" },
        { "synth, level Chapter is the novel", ai::critique_synth_final_instruction("en", "One", "C", "D", "obs", "Chapter", "S\n"),
            "Criterion: C\nDescription: D\n\nTask: Critique the novel per the criterion and description above, covering:\n"
            "- Overall critical view.\n- Strengths.\n- Weaknesses.\n- Points for improvement.\n- Conclusion.\n\n"
            "Drawing from the following final observations on the novel:\n\nFinal Observations:\nobs\n\n[Novel statistics]\nS\n" },
        { "repr condense", ai::data_repr_condense_instruction("en", "Dawn", "notes"),
            "Write one critical observation only, without numbering or heading, summarizing how chapter «Dawn» "
            "represents the novel's data, based on the following notes:\n\nnotes" },
        { "trace, English", ai::trace_opinion_instruction("en", "N", "pacing", "1: 5"),
            "Below are tracking measures for the novel «N» (a value per chapter with its grade):\n\n1: 5\n\n"
            "Give a concise, focused critical opinion, relying only on the given numbers and grades, covering:\n"
            "- An overall reading of these measures across chapters: consistency, fluctuation, and notable patterns.\n"
            "- What the writer should keep.\n- What should be improved and why." },
        { "trace, Arabic", ai::trace_opinion_instruction("ar", "N", "pacing", "v"),
            "فيما يلي مقاييس وقيم مؤشر pacing لرواية «N» (قيم الفقرات مع المقياس المحدد لكل فصل):\n\nv\n\n"
            "قدّم وصفاً وتحليلاً شاملاً وموجزاً لمؤشر pacing حسب المقاييس والقيم المعطاة." },
        { "repr chunk, author braces", ai::data_repr_chunk_instruction("en", "{} {0}"),
            "You have the novel's data in your context. Write one observation only, in three sentences at most, without "
            "a heading, on how the following paragraph represents the novel's data: is it consistent with it? does it "
            "use, contradict, or ignore an element of it?\n\n{} {0}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(PromptTexts, LevelsMeasuresAndStatistics)
{
    // The level picks the wording: "data" names the section in the task, while "chapter" in small
    // letters names the chapter.
    EXPECT_NE(ai::critique_synth_final_instruction("en", "Characters", "C", "D", "o", "data", "").find(
                  "Task: Critique the «Characters» data section of the novel per"), std::string::npos);
    EXPECT_NE(ai::critique_synth_final_instruction("ar", "٣", "C", "D", "o", "chapter", "").find("انقد فصل ٣ من الرواية"),
        std::string::npos);
    // Measure names are matched with case, and a name that is not known gives empty text rather
    // than an error.
    EXPECT_EQ(ai::measure_definition("en", "Style"), "");
    EXPECT_EQ(ai::measure_definition("en", "other"), "");
    EXPECT_NE(ai::measure_definition("en", "style").find("risk of \"point-of-view slippage\""), std::string::npos);
    for (auto measure : { "style", "pacing", "diversity", "deviation", "concentration" }) {
        EXPECT_NE(ai::measure_definition("ar", measure), ai::measure_definition("en", measure)) << measure;
        // The inequality above would also hold if the Arabic text were empty, so that is ruled out
        // separately.
        EXPECT_FALSE(ai::measure_definition("ar", measure).empty()) << measure;
    }
    // The English trace text leaves the measure's name out, whereas the Arabic one names it twice.
    EXPECT_EQ(ai::trace_opinion_instruction("en", "N", "pacing", "").find("pacing"), std::string::npos);
    // Statistics close the instruction under their own heading, with their final line break kept.
    EXPECT_TRUE(ai::data_struct_instruction("ar", "فصول\n").ends_with("\n\n[إحصائيات الرواية]\nفصول\n"));
    // With empty statistics the heading is dropped too, so the text ends with the observations.
    EXPECT_TRUE(ai::data_repr_final_instruction("en", "o", "").ends_with("following final observations:\no"));
}

TEST(PromptContext, KnowledgeText)
{
    // Sets just the three fields the text is made of; the others keep their defaults.
    auto entry = [](std::string section, std::string title, std::string content) {
        db::KnowledgeEntry e;
        e.section = std::move(section);
        e.title = std::move(title);
        e.content = std::move(content);
        return e;
    };
    EXPECT_EQ(format_knowledge_text({}, "en"), "No data entries.");
    // A language other than "en", here "fr", falls to the Arabic text.
    EXPECT_EQ(format_knowledge_text({}, "fr"), "لا توجد بيانات.");
    // Entries without a section get no heading and no blank line before them, and an entry without
    // a title is written without the colon.
    EXPECT_EQ(format_knowledge_text({ entry("", "A", "x"), entry("", "", "y") }, "en"),
        "Novel data (knowledge base):\n- A: x\n- y\n");
    // Neighbouring entries of one section share a heading. The section names are printed as
    // stored; the opening line is what follows the language.
    EXPECT_EQ(format_knowledge_text({ entry("Characters", "Ali", "a clerk"), entry("Characters", "Huda", "b"),
                                        entry("Places", "", "Cairo") }, "ar"),
        "بيانات الرواية:\n\n[Characters]\n- Ali: a clerk\n- Huda: b\n\n[Places]\n- Cairo\n");
}

TEST(PromptContext, ChapterStatisticsText)
{
    db::Chapter untitled;
    untitled.chapter_number = 3;
    untitled.paragraph_count = 12;
    untitled.word_count = 1500;
    // Its counts are left unset, so the expected zeros rest on the defaults of db::Chapter.
    db::Chapter titled;
    titled.chapter_number = 4;
    titled.title = "Dawn";
    EXPECT_EQ(format_chapter_stats_text({}, "en"), "The novel has no chapters yet.");
    // The leading number is the chapter's own number and not its place in the list: the first line
    // starts with 3. That number also stands in for the missing title, as "Chapter 3".
    EXPECT_EQ(format_chapter_stats_text({ untitled, titled }, "en"),
        "Novel chapters:\n3- Chapter 3: paragraphs 12, words: 1500\n4- Dawn: paragraphs 0, words: 0\n");
    EXPECT_EQ(format_chapter_stats_text({ untitled }, "ar"), "فصول الرواية:\n3- فصل 3: عدد الفقرات 12، عدد الكلمات: 1500\n");
}

TEST(PromptContext, ChatUserText)
{
    // With nothing selected and no statistics the question is passed on as typed, without
    // headings, even when it is empty.
    EXPECT_EQ(chat_user_text("en", "Why?", {}, ""), "Why?");
    EXPECT_EQ(chat_user_text("en", "", {}, ""), "");
    ChatSelection one;
    one.data = { { "Characters", "Ali", "a clerk" } };
    EXPECT_EQ(chat_user_text("en", "Who?", one, ""), "[Relevant data]\n[Characters] Ali: a clerk\n\nWho?");
    ChatSelection all;
    all.data = { { "S", "T", "C" } };
    all.paragraphs = { { "One", 2, "p1" }, { "Two", 5, "p2" } };
    all.critiques = { { "", "plain" }, { "L", "t" } };
    all.conversations = { { "q", "a" } };
    // The blocks have a fixed order: statistics, data, paragraphs, critiques, conversations, and
    // the question last. Blocks are joined by a blank line; the statistics bring a line break of
    // their own, hence three in a row after "stats". A critique with an empty label is written as
    // its text alone, without a colon.
    EXPECT_EQ(chat_user_text("ar", "س", all, "stats\n"),
        "[إحصائيات الرواية]\nstats\n\n\n[بيانات ذات صلة]\n[S] T: C\n\n[الفقرات المحددة]\nفقرة 2 من One:\np1\n\nفقرة 5 من Two:\np2"
        "\n\n[نقد الرواية]\nplain\n\nL: t\n\n[محادثات سابقة ذات صلة]\nQ: q\nA: a\n\nس");
}

TEST(PromptContext, ConversationHistory)
{
    // Each message's text is its role and its index in the list, so "user4" is the fifth message
    // and the expected text shows exactly which ones were kept.
    auto roles = [](std::initializer_list<char const*> list) {
        std::vector<ChatMessage> messages;
        int i = 0;
        for (auto role : list)
            messages.push_back({ role, std::string(role) + std::to_string(i++) });
        return messages;
    };
    // Writes one exchange in the chat markup that the history is expected to use.
    auto turn = [](std::string user, std::string assistant) {
        return "<|im_start|>user\n" + user + "<|im_end|>\n<|im_start|>assistant\n" + assistant + "<|im_end|>\n";
    };
    struct Case { char const* label; std::vector<ChatMessage> messages; std::string expected; };
    // History is made of exchanges, a user message directly followed by its answer, and the final
    // message is not part of it. In the second row user0 has no answer and is dropped, while user1
    // pairs with assistant2. In the long row the eleven messages hold pairs starting at 0, 2, 4, 6
    // and 8; the last three are kept, oldest first, and user10 is left out.
    Case const cases[] = {
        { "user assistant user", roles({ "user", "assistant", "user" }), turn("user0", "assistant1") },
        { "user user assistant user", roles({ "user", "user", "assistant", "user" }), turn("user1", "assistant2") },
        { "final assistant left out", roles({ "user", "assistant" }), "" },
        { "five exchanges keep the last three",
            roles({ "user", "assistant", "user", "assistant", "user", "assistant", "user", "assistant", "user", "assistant", "user" }),
            turn("user4", "assistant5") + turn("user6", "assistant7") + turn("user8", "assistant9") },
        { "empty", {}, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(conversation_history(c.messages), c.expected);
    }
}
