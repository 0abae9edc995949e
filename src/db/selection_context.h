#pragma once

#include "common/result.h"
#include "db/connection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a critique run of the assistant is offered: paragraphs, or the knowledge entries of one
// section. Both answer a bare JSON object {"groups": [...]}, or an error (the call is then
// rejected with its text) when a listing cannot run.
namespace varno::db {

// The chapter's paragraphs when `chapter_id` is given (labelled chapter 1 without a title
// when the novel has no such chapter), else every chapter's in chapter order; empty texts are
// left out. Each item: {chapter_id, chapter_number, content, label, para_id, para_number}.
// Takes the lock once per listing, so the answer over a novel is not one snapshot.
Result<nlohmann::json> get_critique_paragraphs(NovelsDb& db, std::int64_t novel_id,
    std::optional<std::int64_t> chapter_id, std::string const& lang);

// The novel's entries whose section is exactly `section` and whose content is not blank.
// Each item: {content: "title: content" (the content alone under a blank title), entry_id, label: title}.
Result<nlohmann::json> get_critique_knowledge(NovelsDb& db, std::int64_t novel_id, std::string const& section);

// "الفصل 3 — Storm: فقرة 2" when lang is exactly "ar", else "Ch3 — Storm: Para 2"; without a
// title (zero characters) the " — title" part is left out.
std::string critique_paragraph_label(std::string_view lang, std::int64_t chapter_number, std::string_view chapter_title,
    std::int64_t paragraph_number);

}
