// The user guide: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  guideTitle: "دليل الاستخدام",
  guide_searchPlaceholder: "ابحث في الدليل...",
  guide_noResults: "لا توجد نتائج.",
};

export const en: Texts<typeof ar> = {
  guideTitle: "User guide",
  guide_searchPlaceholder: "Search the guide...",
  guide_noResults: "No results found.",
};
