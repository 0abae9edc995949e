// The author's reading settings for paragraph text, kept in local storage.

export const FONT_SIZES = [13, 15, 17, 20, 24] as const;
export const LINE_HEIGHTS = [1.5, 1.8, 2.1, 2.5, 3] as const;
export const DEFAULT_FONT_SIZE = 17;
export const DEFAULT_LINE_HEIGHT = 1.8;
export type TextAlign = 'justify' | 'right' | 'left';

export interface FontChoice {
  family: string | null; // null: the default font
  label: string;
}

// The Arabic reading fonts are bundled with the page; the English ones are the system's.
export const ARABIC_FONTS: FontChoice[] = [
  { family: null, label: 'الافتراضي' },
  { family: 'Amiri', label: 'Amiri' },
  { family: 'Noto Naskh Arabic', label: 'Noto Naskh Arabic' },
  { family: 'Noto Sans Arabic', label: 'Noto Sans Arabic' },
];
export const ENGLISH_FONTS: FontChoice[] = [
  { family: null, label: 'Default' },
  { family: 'Georgia, serif', label: 'Georgia' },
  { family: "'Times New Roman', Times, serif", label: 'Times New Roman' },
  { family: 'Verdana, Geneva, sans-serif', label: 'Verdana' },
];

export const fontChoices = (language: string) => (language === 'ar' ? ARABIC_FONTS : ENGLISH_FONTS);
export const fontKey = (language: string) => (language === 'ar' ? 'fontFamilyAR' : 'fontFamilyEN');

export interface ReadingSettings {
  textAlign: string;
  fontSize: number;
  fontBold: boolean;
  lineHeight: number;
  textColor: string;
  fontFamilyAR: string | null;
  fontFamilyEN: string | null;
}

type Read = (key: string) => string | null;

function offered(value: string | null, choices: FontChoice[]): string | null {
  return choices.some((choice) => choice.family !== null && choice.family === value) ? value : null;
}

export function readSettings(read: Read): ReadingSettings {
  const size = parseInt(read('fontSize') ?? '', 10);
  const line = parseFloat(read('lineHeight') ?? '');
  return {
    textAlign: read('textAlign') || 'justify',
    fontSize: Number.isNaN(size) ? DEFAULT_FONT_SIZE : size,
    fontBold: read('fontBold') === 'true',
    lineHeight: Number.isNaN(line) ? DEFAULT_LINE_HEIGHT : line,
    textColor: read('textColor') ?? '',
    fontFamilyAR: offered(read('fontFamilyAR'), ARABIC_FONTS),
    fontFamilyEN: offered(read('fontFamilyEN'), ENGLISH_FONTS),
  };
}

// One step down the size list; nothing at the bottom or from a size that is not in the list.
export function smallerFont(size: number): number {
  const index = FONT_SIZES.indexOf(size as (typeof FONT_SIZES)[number]);
  return index > 0 ? FONT_SIZES[index - 1] : size;
}

// One step up; nothing at the top; a size that is not in the list goes to the smallest.
export function largerFont(size: number): number {
  const index = FONT_SIZES.indexOf(size as (typeof FONT_SIZES)[number]);
  if (index < 0) return FONT_SIZES[0];
  return index < FONT_SIZES.length - 1 ? FONT_SIZES[index + 1] : size;
}

// Next line height, from the last back to the first; an unknown value goes to the first.
export function nextLineHeight(value: number): number {
  const index = LINE_HEIGHTS.indexOf(value as (typeof LINE_HEIGHTS)[number]);
  return index < 0 ? LINE_HEIGHTS[0] : LINE_HEIGHTS[(index + 1) % LINE_HEIGHTS.length];
}

export function paragraphStyle(settings: ReadingSettings, language: string): string {
  const family = language === 'ar' ? settings.fontFamilyAR : settings.fontFamilyEN;
  const parts = [
    `color: ${settings.textColor || 'var(--text-primary)'}`,
    `text-align: ${settings.textAlign}`,
    `font-size: ${settings.fontSize}px`,
    `font-weight: ${settings.fontBold ? 700 : 400}`,
    `line-height: ${settings.lineHeight}`,
  ];
  if (family) {
    const stack = family.includes(',') ? family : `'${family}'`;
    // The English faces are the system's: Arabic letters among them still come from the bundled
    // face (it covers only the Arabic blocks), not from whatever system font has them.
    parts.push(`font-family: ${language === 'ar' ? stack : `'Interface Arabic', ${stack}`}`);
  }
  return parts.join('; ');
}
