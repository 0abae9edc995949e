// The paragraph edit page and its versions: its texts. The English texts are typed against the Arabic ones.
import type { Texts } from '$lib/i18n/texts';

export const ar = {
  zenMode: "وضع التركيز",
  versions: "النسخ السابقة",
  restore: "استرجاع",
  currentVersion: "النسخة الحالية",
  noPreviousVersions: "لا توجد نسخ سابقة محفوظة لهذه الفقرة",
  ep_newLine: "سطر جديد",
  ep_noFocus: "إنهاء التركيز",
  vm_confirmDelete: "تأكيد الحذف",
  vm_cancelDelete: "إلغاء الحذف",
  vm_deleteVersion: "حذف النسخة",
};

export const en: Texts<typeof ar> = {
  zenMode: "Focus mode",
  versions: "Versions",
  restore: "Restore",
  currentVersion: "Current version",
  noPreviousVersions: "No previous versions saved for this paragraph",
  ep_newLine: "new line",
  ep_noFocus: "Exit focus",
  vm_confirmDelete: "Confirm deletion",
  vm_cancelDelete: "Cancel deletion",
  vm_deleteVersion: "Delete version",
};
