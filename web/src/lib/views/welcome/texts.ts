// The welcome page: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  welcomeHint: "اختر رواية من القائمة الجانبية لمتابعة الكتابة",
  welcomeCreate: "ابدأ بإنشاء روايتك الأولى من زر «رواية جديدة» في القائمة الجانبية",
  welcomeNoModel: "لا يوجد نموذج محمَّل",
  welcomeResume: "تابع الكتابة",
  welcomeAgreeLead: "قبل البدء، يُرجى قراءة السياسات والموافقة عليها.",
  welcomeModelOption: "لتفعيل المساعد، أضف نموذجاً من صفحة",
  welcomeModelsWord: "النماذج",
  welcomeImportOption: "أو استورد رواية من صفحة الاستيراد",
  terms_ok: "تم",
  welcome_ramTitle: "ذاكرة الجهاز غير كافية",
  welcome_ramText: "يحتاج الذكاء الاصطناعي إلى ذاكرة وصول عشوائي (RAM) لا تقل عن 7 جيجابايت. جهازك الحالي لا يستوفي هذا الشرط، لذا لن يعمل النموذج.",
  welcome_agreeTo: "أوافق على ",
  welcome_privacy: "سياسة الخصوصية",
  welcome_listComma: "، و",
  welcome_terms: "شروط الخدمة",
  welcome_listAnd: "، و",
  welcome_refund: "سياسة الاسترداد",
  welcome_at: " في ",
};

export const en: Texts<typeof ar> = {
  welcomeHint: "Choose a novel from the sidebar to continue writing",
  welcomeCreate: "Start by creating your first novel with the “New novel” button in the sidebar",
  welcomeNoModel: "No model loaded",
  welcomeResume: "Continue writing",
  welcomeAgreeLead: "Before you start, please read and accept the policies.",
  welcomeModelOption: "To enable the assistant, add a model on the",
  welcomeModelsWord: "Models page",
  welcomeImportOption: "Or import a novel from the Import page",
  terms_ok: "ok",
  welcome_ramTitle: "Insufficient RAM",
  welcome_ramText: "The AI model requires at least 7 GB of RAM. Your device does not meet this requirement, so the model will not run.",
  welcome_agreeTo: "I agree to the ",
  welcome_privacy: "Privacy Policy",
  welcome_listComma: ", ",
  welcome_terms: "Terms of Service",
  welcome_listAnd: ", and ",
  welcome_refund: "Refund Policy",
  welcome_at: " at ",
};
