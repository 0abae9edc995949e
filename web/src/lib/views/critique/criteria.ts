// The criteria a novel or chapter critique follows, in the order the form offers them.
import { ar, en, type TextKey } from '$lib/i18n/dictionary';
import { countWords } from '$lib/words';

export const CRITERIA = ['structure', 'tension', 'chars', 'spacetime', 'themes', 'language', 'narrator', 'style', 'rhythm', 'emotion'] as const;
export type FixedCriterion = (typeof CRITERIA)[number];
export type CriterionId = FixedCriterion | 'custom';

export const MAX_CRITERION_WORDS = 150;

const KEYS: Record<FixedCriterion, { name: TextKey; desc: TextKey }> = {
  structure: { name: 'crit_c_structure', desc: 'crit_c_structureDesc' },
  tension: { name: 'crit_c_tension', desc: 'crit_c_tensionDesc' },
  chars: { name: 'crit_c_chars', desc: 'crit_c_charsDesc' },
  spacetime: { name: 'crit_c_spacetime', desc: 'crit_c_spacetimeDesc' },
  themes: { name: 'crit_c_themes', desc: 'crit_c_themesDesc' },
  language: { name: 'crit_c_language', desc: 'crit_c_languageDesc' },
  narrator: { name: 'crit_c_narrator', desc: 'crit_c_narratorDesc' },
  style: { name: 'crit_c_style', desc: 'crit_c_styleDesc' },
  rhythm: { name: 'crit_c_rhythm', desc: 'crit_c_rhythmDesc' },
  emotion: { name: 'crit_c_emotion', desc: 'crit_c_emotionDesc' },
};

export const criterionNameKey = (id: FixedCriterion): TextKey => KEYS[id].name;

// A text of the dictionary of `lang` (Arabic for "ar", English otherwise), not of the interface:
// a run keeps the language it started in.
export function textIn(lang: string, key: TextKey): string {
  const value = (lang === 'ar' ? ar : en)[key];
  return typeof value === 'string' && value !== '' ? value : key;
}

export interface Criterion {
  name: string;
  desc: string;
}

// The criterion as sent: the fixed one in the language, or the author's, trimmed.
export function criterionOf(id: CriterionId, lang: string, customName: string, customDesc: string): Criterion {
  if (id === 'custom') return { name: customName.trim(), desc: customDesc.trim() };
  return { name: textIn(lang, KEYS[id].name), desc: textIn(lang, KEYS[id].desc) };
}

// Every fixed criterion is complete; the custom one needs a name and a description of at most
// 150 words.
export function criterionComplete(id: CriterionId, customName: string, customDesc: string): boolean {
  if (id !== 'custom') return true;
  const words = countWords(customDesc);
  return customName.trim() !== '' && words > 0 && words <= MAX_CRITERION_WORDS;
}
