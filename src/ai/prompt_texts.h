/*
 * Declares the prompt wording in English and Arabic; the longer texts are only declared, while the
 * short pieces are defined in place. prompts.cpp picks one side of a Twin by language code and
 * passes the arguments by position. The slots of each side therefore have to follow the order used
 * in that call.
 */
#pragma once

#include <string_view>

namespace varno::ai::texts {

// One text in its two languages. Templates take their arguments with the formatter of
// prompts.h: "{}" the next argument, "{0}" the first again.
struct Twin {
    std::string_view english;
    std::string_view arabic;
};

// Without extern, a const at namespace scope would have internal linkage and need its initializer
// here.
extern Twin const novel_system_prompt;
extern Twin const plain_system_prompt;
extern Twin const style_definition;
extern Twin const pacing_definition;
extern Twin const diversity_definition;
extern Twin const deviation_definition;
extern Twin const concentration_definition;
extern Twin const suggest;
extern Twin const rephrase;
extern Twin const critique;
extern Twin const critique_chunk_task;
extern Twin const critique_condense_task;
extern Twin const critique_synth_final_task;
extern Twin const suggest_first;
extern Twin const data_struct;
extern Twin const data_roadmap;
extern Twin const data_repr_chunk;
extern Twin const data_repr_final;
extern Twin const data_repr_condense;
// Its sides take different arguments: Arabic gets measure, novel name and statistics, English only
// novel name and statistics.
extern Twin const trace_opinion;

// Short pieces shared by several instructions.
inline constexpr Twin statistics_block { "\n\n[Novel statistics]\n{}", "\n\n[إحصائيات الرواية]\n{}" };
inline constexpr Twin criterion_heading { "Criterion: {}\nDescription: {}", "المعيار: {}\nوصف المعيار: {}" };
inline constexpr std::string_view heading_and_task = "{}\n\n{}";
inline constexpr Twin condense_chapter_titled { "the chapter titled «{}»", "الفصل المعنون «{}»" };
inline constexpr Twin repr_chapter_titled { "chapter «{}»", "الفصل «{}»" };
inline constexpr Twin this_chapter { "this chapter", "هذا الفصل" };
inline constexpr Twin synth_chapter_target { "chapter {} of the novel", "فصل {} من الرواية" };
inline constexpr Twin synth_chapter_object { "the chapter", "الفصل" };
// The slot is filled from the chapter_name argument of critique_synth_final_instruction, as in
// synth_chapter_target.
inline constexpr Twin synth_data_target { "the «{}» data section of the novel", "بيانات قسم «{}» من الرواية" };
inline constexpr Twin synth_data_object { "the data", "البيانات" };
// Serves as both target and object, so it has no slot.
inline constexpr Twin synth_novel { "the novel", "الرواية" };

}
