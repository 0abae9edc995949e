// The 16 sections of a novel's data. An entry stores the Arabic name whatever the interface
// language; the English interface shows the English name. Also used by the chat panel.

export interface Section {
  stored: string;
  en: string;
  color: string;
}

export const SECTIONS: readonly Section[] = [
  { stored: 'شخصيات', en: 'Characters', color: '#A0C4FF' },
  { stored: 'أحداث', en: 'Events', color: '#FFD6A5' },
  { stored: 'أفكار', en: 'Ideas', color: '#FDFFB6' },
  { stored: 'أماكن', en: 'Places', color: '#CAFFBF' },
  { stored: 'علاقات', en: 'Relationships', color: '#F1C0E8' },
  { stored: 'ظواهر', en: 'Phenomena', color: '#9BF6FF' },
  { stored: 'قيم', en: 'Values', color: '#BDB2FF' },
  { stored: 'مشاهد', en: 'Scenes', color: '#A9DEF9' },
  { stored: 'عواطف', en: 'Emotions', color: '#FFC3A0' },
  { stored: 'صراعات', en: 'Conflicts', color: '#FFABAB' },
  { stored: 'مبادئ', en: 'Principles', color: '#CFBAF0' },
  { stored: 'أدوات', en: 'Tools', color: '#CDEAC0' },
  { stored: 'خلفيات', en: 'Backgrounds', color: '#D0F4DE' },
  { stored: 'اتجاهات', en: 'Themes', color: '#E4C1F9' },
  { stored: 'معارف', en: 'Knowledge', color: '#FCF6BD' },
  { stored: 'رموز', en: 'Symbols', color: '#FFC6FF' },
];

export const DEFAULT_SECTION = SECTIONS[0].stored;
// The colour of a section that is not one of the 16 (imported data may name any section).
export const OTHER_SECTION_COLOR = '#e5e7eb';

const byStored = new Map(SECTIONS.map((section) => [section.stored, section]));
const byEnglish = new Map(SECTIONS.map((section) => [section.en, section]));

// The section the data form chooses for an entry: its own when it is one of the 16, the one whose
// English name it is (imported data keeps "Characters" as written: the form offers شخصيات), or
// null for any other name, which the form offers beside the 16 as it stands.
export const formSection = (stored: string): string | null => (byStored.get(stored) ?? byEnglish.get(stored))?.stored ?? null;

export function sectionName(stored: string, lang: string): string {
  const section = byStored.get(stored);
  return section && lang !== 'ar' ? section.en : stored;
}

export const sectionColor = (stored: string): string => byStored.get(stored)?.color ?? OTHER_SECTION_COLOR;
