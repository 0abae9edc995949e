// The assistant result panel: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  rephrase: "إعادة الصياغة",
  critique: "ملاحظات نقدية",
  suggest: "اقتراح فقرة جديدة",
  regenerate: "⟳ إعادة توليد",
  generating: "جارٍ التوليد...",
  aiError: "تعذّر الاتصال بالنموذج",
  modelNotReady: "النموذج غير جاهز بعد، حاول مجدداً",
  promptTooLong: "النص أطول مما يتّسع له النموذج؛ اختصره أو اختر فقرات أقل",
  generationCancelled: "تم الإلغاء",
  saveCritique: "حفظ",
  critiqueSaved: "تم الحفظ",
  saveFailed: "فشل الحفظ",
};

export const en: Texts<typeof ar> = {
  rephrase: "Rephrase",
  critique: "Critical Notes",
  suggest: "Suggest Next Paragraph",
  regenerate: "⟳ Regenerate",
  generating: "Generating...",
  aiError: "Could not connect to the model",
  modelNotReady: "Model not ready yet, try again",
  promptTooLong: "The text is too long for the model; shorten it or choose fewer paragraphs",
  generationCancelled: "Generation cancelled",
  saveCritique: "Save Note",
  critiqueSaved: "Saved",
  saveFailed: "Save Failed",
};
