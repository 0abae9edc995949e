// The import page's texts that the shared dictionaries do not hold yet. The English texts are
// typed against the Arabic ones.
import { i18n } from '../../i18n/i18n.svelte';

export const ar = {
  imp_demoHint: "استورد «الأمير السعيد»، حكاية قصيرة أعدنا روايتها، مع بياناتها، لتتعرّف على التطبيق وأدواته",
  imp_unreadable: "تعذّرت قراءة نص الملف: احفظه بترميز UTF-8 ثم أعد المحاولة",
  imp_readAsWindows1256: "قُرئ الملف بترميز Windows-1256 (العربية)",
  imp_readAsUtf16: "قُرئ الملف بترميز UTF-16",
};

export const en: Record<keyof typeof ar, string> = {
  imp_demoHint: "Import “The Happy Prince”, a short tale retold, with its data, to get to know the application and its tools",
  imp_unreadable: "The file's text could not be read: save it as UTF-8 and try again",
  imp_readAsWindows1256: "The file was read as Windows-1256 (Arabic)",
  imp_readAsUtf16: "The file was read as UTF-16",
};

// A text of this page in the interface language; other keys come from the shared dictionary.
export function tx(key: string): string {
  const own: Record<string, string> = i18n.language === 'ar' ? ar : en;
  return own[key] ?? i18n.t(key);
}
