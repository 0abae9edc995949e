// The parts of a calendar date field, typed as day, month and year in the order the interface
// language writes a date, and read as the "YYYY-MM-DD" text the backend takes.

export type DatePart = 'day' | 'month' | 'year';
export type DateParts = Record<DatePart, string>;

export const PART_LENGTH: Record<DatePart, number> = { day: 2, month: 2, year: 4 };

// The order of the parts in the language's numeric dates: day, month, year in Arabic; month,
// day, year in English.
export function partOrder(language: string): DatePart[] {
  const format = new Intl.DateTimeFormat(language === 'ar' ? 'ar-u-nu-latn' : 'en', { year: 'numeric', month: '2-digit', day: '2-digit' });
  return format
    .formatToParts(new Date(Date.UTC(2001, 1, 3)))
    .map((part) => part.type)
    .filter((type): type is DatePart => type === 'day' || type === 'month' || type === 'year');
}

// What a part keeps of a typed text: its digits, Arabic-Indic ones (as an Arabic keyboard types
// them) made Latin, at most the part's length.
export function partDigits(text: string, part: DatePart): string {
  const latin = text.replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (digit) => String(digit.charCodeAt(0) & 0xf));
  return latin.replace(/\D/g, '').slice(0, PART_LENGTH[part]);
}

// "YYYY-MM-DD" for a real calendar date, "" for an empty field, null for anything else
// (a part missing, a month 13, a 30 February).
export function composeDate({ day, month, year }: DateParts): string | null {
  if (day === '' && month === '' && year === '') return '';
  if (!/^\d{1,2}$/.test(day) || !/^\d{1,2}$/.test(month) || !/^\d{4}$/.test(year)) return null;
  const [d, m, y] = [Number(day), Number(month), Number(year)];
  const date = new Date(Date.UTC(y, m - 1, d));
  // Date.UTC rolls a day or month past its end over; a real date comes back as it went in.
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== m - 1 || date.getUTCDate() !== d) return null;
  return `${year}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

// The parts of a "YYYY-MM-DD" text; empty parts for anything else.
export function splitDate(value: string): DateParts {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  return match ? { year: match[1], month: match[2], day: match[3] } : { day: '', month: '', year: '' };
}
