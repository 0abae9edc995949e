// The search page: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  searchError: "حدث خطأ أثناء البحث",
  searchPlaceholder: "ابحث في نص الرواية...",
  searchBtn: "بحث",
  search_tabNovel: "بحث",
  search_tabData: "بيانات",
  search_tabCritique: "نقد",
  search_tabChats: "محادثات",
  search_empty: "لا توجد سجلات",
  col_serial: "م",
  noResults: "لا توجد نتائج",
  resultsCount: "نتيجة لـ",
  searchHint: "اكتب حرفين على الأقل للبحث",
  searching: "جارٍ البحث...",
  // The hits shown for a query, one text per plural category; the query follows.
  count_resultsFor_zero: "{n} نتيجة لـ",
  count_resultsFor_one: "نتيجة واحدة لـ",
  count_resultsFor_two: "نتيجتان لـ",
  count_resultsFor_few: "{n} نتائج لـ",
  count_resultsFor_many: "{n} نتيجة لـ",
  count_resultsFor_other: "{n} نتيجة لـ",
};

export const en: Texts<typeof ar> = {
  searchError: "An error occurred while searching",
  searchPlaceholder: "Search the novel's text...",
  searchBtn: "Search",
  search_tabNovel: "Search",
  search_tabData: "Data",
  search_tabCritique: "Critique",
  search_tabChats: "Chats",
  search_empty: "No records",
  col_serial: "S",
  noResults: "No results",
  resultsCount: "results for",
  searchHint: "Type at least two letters to search",
  searching: "Searching...",
  // The hits shown for a query, one text per plural category; the query follows.
  count_resultsFor_zero: "{n} results for",
  count_resultsFor_one: "{n} result for",
  count_resultsFor_two: "{n} results for",
  count_resultsFor_few: "{n} results for",
  count_resultsFor_many: "{n} results for",
  count_resultsFor_other: "{n} results for",
};
