// The novel data tab: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  knowledgeTab: "بيانات الرواية",
  knowledgeTitle: "بيانات الرواية",
  knowledgeSearch: "ابحث في بيانات الرواية...",
  knowledgeAdd: "إضافة سجل",
  knowledgeEdit: "تعديل السجل",
  knowledgeTitleField: "العنوان",
  knowledgeSectionField: "القسم",
  knowledgeContent: "المحتوى",
  knowledgeEmpty: "لا توجد بيانات لهذه الرواية",
  kn_namePlaceholder: "مثال: اسم الشخصية",
  kn_contentPlaceholder: "اكتب الوصف (من 3 إلى 150 كلمة)",
};

export const en: Texts<typeof ar> = {
  knowledgeTab: "Novel data",
  knowledgeTitle: "Novel data",
  knowledgeSearch: "Search the novel's data...",
  knowledgeAdd: "Add record",
  knowledgeEdit: "Edit record",
  knowledgeTitleField: "Title",
  knowledgeSectionField: "Section",
  knowledgeContent: "Content",
  knowledgeEmpty: "This novel has no data",
  kn_namePlaceholder: "e.g. the character's name",
  kn_contentPlaceholder: "Write the description (3 to 150 words)",
};
