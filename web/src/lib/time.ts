// The backend's timestamps are UTC texts "YYYY-MM-DD HH:MM:SS" (from SQLite's datetime('now')).
// Date's own parser reads that form as local time, so it is taken apart here.
const UTC_TEXT = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/;

// Milliseconds since the epoch, or null for a text of another form.
export function parseUtc(text: string | null | undefined): number | null {
  if (!text) return null;
  const m = UTC_TEXT.exec(text.trim());
  if (!m) return null;
  const [, y, mo, d, h, mi, s] = m;
  const ms = Date.UTC(+y, +mo - 1, +d, +h, +mi, s ? +s : 0);
  return Number.isNaN(ms) ? null : ms;
}

// A version's date: always in the "ar-EG" locale, day as a number, short month, two-digit
// hours and minutes; with Latin digits, the page's one digit system in both languages.
export function formatVersionDate(text: string): string {
  const ms = parseUtc(text);
  if (ms === null) return text;
  return new Intl.DateTimeFormat('ar-EG-u-nu-latn', {
    day: 'numeric',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
  }).format(new Date(ms));
}

// A date in the interface language's own form and order ("17/12/2026" in Arabic, "Dec 17,
// 2026" in English), with Latin digits in both: one digit system on every screen.
const dateFormats: Record<string, Intl.DateTimeFormat> = {};
export function formatDate(ms: number, language: string): string {
  const tag = language === 'ar' ? 'ar-u-nu-latn' : 'en';
  dateFormats[tag] ??= new Intl.DateTimeFormat(tag, { dateStyle: 'medium' });
  return dateFormats[tag].format(new Date(ms));
}

// The direction a date of that language is laid out in, whatever surrounds it: an Arabic date
// read left to right puts its parts in the wrong order.
export const dateDir = (language: string): 'rtl' | 'ltr' => (language === 'ar' ? 'rtl' : 'ltr');
