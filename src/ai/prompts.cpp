/*
 * Builds system and instruction prompts by choosing the language side of a text and filling its
 * slots through format_template. Critique builders that work under a criterion fill the task first
 * and then put the heading above it; chapter statistics, where used, are appended last. This
 * nesting works because a filled text enters the next template as an argument and is not scanned
 * again. No state is kept between calls, and the builders return strings of their own.
 */
#include "ai/prompts.h"

#include <vector>

namespace varno::ai {

std::string format_template(std::string_view pattern, std::initializer_list<std::string_view> arguments)
{
    // Copied into a vector because initializer_list has no index operator. The views still point
    // at the caller's strings, which have to live until the call returns.
    std::vector<std::string_view> args(arguments);
    std::string out;
    out.reserve(pattern.size() + 64);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Braces are ASCII and cannot occur inside a multi-byte UTF-8 character, so Arabic text is
        // copied byte by byte intact. A lone "{" is kept as text.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            // A slot with no argument left vanishes, and surplus arguments are ignored: "{}-{}"
            // with only "a" gives "a-".
            if (next < args.size())
                out.append(args[next]);
            ++next;
            ++i;
        } else if (pattern.compare(i, 3, "{0}") == 0) {
            // This form does not use up an argument: "{} {0} {}" with "a" and "b" gives "a a b".
            if (!args.empty())
                out.append(args[0]);
            // Two here and one from the loop step over the three characters.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The result is a view of the twin's characters, not a copy; the builders copy it into a string
// before returning.
std::string_view system_language(texts::Twin const& twin, std::string_view lang)
{
    return lang == "en" ? twin.english : twin.arabic;
}

std::string_view instruction_language(texts::Twin const& twin, std::string_view lang)
{
    return lang == "ar" ? twin.arabic : twin.english;
}

namespace {

// Adds to the end of a finished text, so it has to be the last step. Empty statistics add nothing,
// not even the heading.
std::string with_statistics(std::string text, std::string_view lang, std::string_view chapter_stats)
{
    if (!chapter_stats.empty())
        text += format_template(instruction_language(texts::statistics_block, lang), { chapter_stats });
    return text;
}

// `task` arrives already filled; since it enters as an argument, a "{}" within the author's
// paragraph stays literal.
std::string under_criterion(std::string_view lang, std::string_view name, std::string_view desc, std::string const& task)
{
    auto heading = format_template(instruction_language(texts::criterion_heading, lang), { name, desc });
    return format_template(texts::heading_and_task, { heading, task });
}

}

std::string novel_system_prompt(std::string_view lang, std::string_view novel_name)
{
    return format_template(system_language(texts::novel_system_prompt, lang), { novel_name });
}

std::string plain_system_prompt(std::string_view lang)
{
    return std::string(system_language(texts::plain_system_prompt, lang));
}

std::string measure_definition(std::string_view lang, std::string_view measure)
{
    // Holds a reference to the shared text, so building the table copies no Twin.
    struct Entry {
        std::string_view name;
        texts::Twin const& text;
    };
    // Names are matched exactly, case included; a new measure needs an entry here to get a
    // definition.
    Entry const entries[] = { { "style", texts::style_definition }, { "pacing", texts::pacing_definition },
        { "diversity", texts::diversity_definition }, { "deviation", texts::deviation_definition },
        { "concentration", texts::concentration_definition } };
    for (auto const& entry : entries) {
        if (entry.name == measure)
            return std::string(system_language(entry.text, lang));
    }
    return {};
}

std::string suggest_instruction(std::string_view lang, std::string_view previous_paragraph)
{
    return format_template(instruction_language(texts::suggest, lang), { previous_paragraph });
}

std::string rephrase_instruction(std::string_view lang, std::string_view paragraph)
{
    return format_template(instruction_language(texts::rephrase, lang), { paragraph });
}

std::string critique_instruction(std::string_view lang, std::string_view paragraph)
{
    return format_template(instruction_language(texts::critique, lang), { paragraph });
}

std::string critique_chunk_instruction(std::string_view lang, std::string_view criterion_name,
    std::string_view criterion_desc, std::string_view paragraph)
{
    auto task = format_template(instruction_language(texts::critique_chunk_task, lang), { paragraph });
    return under_criterion(lang, criterion_name, criterion_desc, task);
}

std::string critique_condense_instruction(std::string_view lang, std::string_view chapter_name,
    std::string_view criterion_name, std::string_view criterion_desc, std::string_view notes)
{
    // An unnamed chapter becomes "this chapter" instead of a title with nothing between its
    // quotes.
    auto chapter = chapter_name.empty()
        ? std::string(instruction_language(texts::this_chapter, lang))
        : format_template(instruction_language(texts::condense_chapter_titled, lang), { chapter_name });
    auto task = format_template(instruction_language(texts::critique_condense_task, lang), { chapter, notes });
    return under_criterion(lang, criterion_name, criterion_desc, task);
}

std::string critique_synth_final_instruction(std::string_view lang, std::string_view chapter_name,
    std::string_view criterion_name, std::string_view criterion_desc, std::string_view observations,
    std::string_view level, std::string_view chapter_stats)
{
    std::string target;
    std::string object;
    // `level` decides how chapter_name is used: as the chapter for "chapter", as the data section
    // for "data", and not at all for other values, which mean the whole novel.
    if (level == "chapter") {
        target = format_template(instruction_language(texts::synth_chapter_target, lang), { chapter_name });
        object = instruction_language(texts::synth_chapter_object, lang);
    } else if (level == "data") {
        target = format_template(instruction_language(texts::synth_data_target, lang), { chapter_name });
        object = instruction_language(texts::synth_data_object, lang);
    } else {
        target = instruction_language(texts::synth_novel, lang);
        object = target;
    }
    // Target comes first, so a "{0}" in this template repeats it: with level "chapter" and name
    // "3", "chapter 3 of the novel".
    auto task = format_template(instruction_language(texts::critique_synth_final_task, lang), { target, object, observations });
    return with_statistics(under_criterion(lang, criterion_name, criterion_desc, task), lang, chapter_stats);
}

std::string suggest_first_instruction(std::string_view lang)
{
    return std::string(instruction_language(texts::suggest_first, lang));
}

std::string data_struct_instruction(std::string_view lang, std::string_view chapter_stats)
{
    // The statistics are appended, not passed as an argument, so the data_struct text needs no
    // slot for them.
    return with_statistics(std::string(instruction_language(texts::data_struct, lang)), lang, chapter_stats);
}

std::string data_roadmap_instruction(std::string_view lang)
{
    return std::string(instruction_language(texts::data_roadmap, lang));
}

std::string data_repr_chunk_instruction(std::string_view lang, std::string_view paragraph)
{
    return format_template(instruction_language(texts::data_repr_chunk, lang), { paragraph });
}

std::string data_repr_final_instruction(std::string_view lang, std::string_view observations, std::string_view chapter_stats)
{
    // Observations are filled in before the statistics are added, so a "{}" inside them cannot
    // swallow the statistics.
    return with_statistics(format_template(instruction_language(texts::data_repr_final, lang), { observations }), lang,
        chapter_stats);
}

std::string data_repr_condense_instruction(std::string_view lang, std::string_view chapter_name, std::string_view notes)
{
    // The same fallback as in critique_condense_instruction, but with the repr_chapter_titled
    // wording and no criterion heading afterwards.
    auto chapter = chapter_name.empty()
        ? std::string(instruction_language(texts::this_chapter, lang))
        : format_template(instruction_language(texts::repr_chapter_titled, lang), { chapter_name });
    return format_template(instruction_language(texts::data_repr_condense, lang), { chapter, notes });
}

std::string trace_opinion_instruction(std::string_view lang, std::string_view novel_name, std::string_view measure,
    std::string_view stats)
{
    // The argument lists differ by language: Arabic takes the measure first, while the English
    // text gets no measure and starts with the novel name. Passing one list to both would shift
    // the values into the wrong slots.
    if (lang == "ar")
        return format_template(texts::trace_opinion.arabic, { measure, novel_name, stats });
    return format_template(texts::trace_opinion.english, { novel_name, stats });
}

}
