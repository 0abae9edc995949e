#pragma once

// Messages the data commands show the author when a create, a store or a read fails.
namespace varno::db::texts {

inline constexpr char const* create_novel_failed = "فشل إنشاء الرواية";
inline constexpr char const* create_chapter_failed = "فشل إنشاء الفصل";
inline constexpr char const* create_paragraph_failed = "فشل إنشاء الفقرة";
inline constexpr char const* save_critique_failed = "فشل حفظ النقد";
inline constexpr char const* create_knowledge_failed = "فشل إنشاء المعرفة";
inline constexpr char const* create_conversation_failed = "فشل إنشاء المحادثة";
inline constexpr char const* save_conversation_failed = "فشل حفظ المحادثة";
// A list whose statement could not be prepared or bound.
inline constexpr char const* load_failed = "فشل تحميل البيانات";

}
