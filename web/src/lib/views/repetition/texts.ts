// The repetition pages: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  analysisRepetition: "التكرار",
  repTabLinguistic: "التكرار اللغوي",
  repetitionPageTitle: "تحليل التكرار",
  branchingLabel: "التفرع",
  analyzing: "جارٍ التحليل...",
  noRepetitions: "لا يوجد تكرار",
  noBranching: "لا يوجد تفرع",
  rr_staleTitle: "النتائج قديمة",
  rr_stale: "تغيّر النص بعد التحليل، حدّث النتائج",
  rep_words: "الكلمات",
  rep_count: "العدد",
  rep_phrase: "العبارة",
  rep_word: "الكلمة",
  rep_total: "المجموع",
  rep_following: "الكلمات التالية",
  rep_refresh: "تحديث",
};

export const en: Texts<typeof ar> = {
  analysisRepetition: "Repetition",
  repTabLinguistic: "Linguistic repetition",
  repetitionPageTitle: "Repetition analysis",
  branchingLabel: "Branching",
  analyzing: "Analyzing...",
  noRepetitions: "No repetitions",
  noBranching: "No branching",
  rr_staleTitle: "Results out of date",
  rr_stale: "The text changed after the analysis; refresh the results",
  rep_words: "Words",
  rep_count: "Count",
  rep_phrase: "Phrase",
  rep_word: "Word",
  rep_total: "Total",
  rep_following: "Following words",
  rep_refresh: "Refresh",
};
