#pragma once

#include "ai/prompt_texts.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace varno::ai {

// Fills a template in one pass: "{}" takes the next argument, "{0}" the first. Arguments
// are inserted as they are and never scanned again, so an author's "{}" stays text.
std::string format_template(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// The two language tests: system texts are English only for exactly "en"; instruction texts
// are Arabic only for exactly "ar".
std::string_view system_language(texts::Twin const& twin, std::string_view lang);
std::string_view instruction_language(texts::Twin const& twin, std::string_view lang);

std::string novel_system_prompt(std::string_view lang, std::string_view novel_name);
std::string plain_system_prompt(std::string_view lang);
// The definition of "style", "pacing", "diversity", "deviation" or "concentration"; empty
// for any other name.
std::string measure_definition(std::string_view lang, std::string_view measure);

std::string suggest_instruction(std::string_view lang, std::string_view previous_paragraph);
std::string rephrase_instruction(std::string_view lang, std::string_view paragraph);
std::string critique_instruction(std::string_view lang, std::string_view paragraph);
std::string critique_chunk_instruction(std::string_view lang, std::string_view criterion_name,
    std::string_view criterion_desc, std::string_view paragraph);
std::string critique_condense_instruction(std::string_view lang, std::string_view chapter_name,
    std::string_view criterion_name, std::string_view criterion_desc, std::string_view notes);
std::string critique_synth_final_instruction(std::string_view lang, std::string_view chapter_name,
    std::string_view criterion_name, std::string_view criterion_desc, std::string_view observations,
    std::string_view level, std::string_view chapter_stats);
std::string suggest_first_instruction(std::string_view lang);
std::string data_struct_instruction(std::string_view lang, std::string_view chapter_stats);
std::string data_roadmap_instruction(std::string_view lang);
std::string data_repr_chunk_instruction(std::string_view lang, std::string_view paragraph);
std::string data_repr_final_instruction(std::string_view lang, std::string_view observations, std::string_view chapter_stats);
std::string data_repr_condense_instruction(std::string_view lang, std::string_view chapter_name, std::string_view notes);
std::string trace_opinion_instruction(std::string_view lang, std::string_view novel_name, std::string_view measure,
    std::string_view stats);

}
