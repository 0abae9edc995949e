// The about panel: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  aboutTitle: "روايات فارنو",
  aboutTagline: "كتابة رواياتك فقرةً فقرةً",
  aboutContact: "للتواصل:",
  aboutEmail: "contact@varno.example",
  appWebsite: "الموقع:",
  aboutLicense: "يعمل هذا التطبيق مع نماذج Qwen بصيغة GGUF من جميع الأحجام وفق مواصفات جهازك. النموذج الافتراضي: Qwen 2.5 حجم 3B بصيغة GGUF.",
  aboutRights: "© فارنو. جميع الحقوق محفوظة",
  aboutBrand: "فارنو",
  aboutVersion: "الإصدار",
  about_hubButton: "GGUF Models on HuggingFace ↗",
};

export const en: Texts<typeof ar> = {
  aboutTitle: "Varno Novels",
  aboutTagline: "Write your novels paragraph by paragraph",
  aboutContact: "Contact:",
  aboutEmail: "contact@varno.example",
  appWebsite: "Website:",
  aboutLicense: "Compatible with Qwen models in GGUF format of any size, based on your device specs. Default model: Qwen 2.5, 3B, GGUF.",
  aboutRights: "© Varno. All rights reserved",
  aboutBrand: "VARNO",
  aboutVersion: "Version",
  about_hubButton: "GGUF Models on HuggingFace ↗",
};
