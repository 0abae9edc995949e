// The user guide: the texts it adds to the shared dictionary. The English texts are typed against
// the Arabic ones.
export const ar = {
  guide_searchPlaceholder: "ابحث في الدليل...",
  guide_noResults: "لا توجد نتائج.",
};

export const en: { [K in keyof typeof ar]: (typeof ar)[K] } = {
  guide_searchPlaceholder: "Search the guide...",
  guide_noResults: "No results found.",
};
