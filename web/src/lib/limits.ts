import { parseUtc } from '$lib/time';
import type { Paragraph } from '$lib/api';
import { countWords } from '$lib/words';

export const MAX_CHAPTERS = 100;
export const MAX_PARAGRAPHS = 200;
export const MAX_NEW_WORDS = 300;
const WARN_WORDS = MAX_NEW_WORDS * 0.9;

export type CounterLevel = 'normal' | 'warn' | 'over';

export function counterLevel(words: number): CounterLevel {
  if (words > MAX_NEW_WORDS) return 'over';
  if (words > WARN_WORDS) return 'warn';
  return 'normal';
}

export const canSaveNewParagraph = (text: string) =>
  text.trim() !== '' && countWords(text) <= MAX_NEW_WORDS;

export const canAddParagraph = (count: number) => count < MAX_PARAGRAPHS;
export const canAddChapter = (count: number) => count < MAX_CHAPTERS;

// A new paragraph must not be older than the chapter's last one: when the clock stands before
// the last paragraph's creation time, the save is refused.
export function clockBehindLast(paragraphs: Paragraph[], now: number): boolean {
  if (paragraphs.length === 0) return false;
  const last = paragraphs.reduce((a, b) => (b.paragraph_number > a.paragraph_number ? b : a));
  const created = parseUtc(last.created_at);
  return created !== null && now < created;
}
