// Finding the stretches of a text to mark, as offsets into the raw text (lib/marks.ts paints
// them), so no query or paragraph can become markup.

export interface Range {
  start: number;
  end: number;
}

// Arabic marks (fathatan … sukun), the tatweel and the superscript alef.
const MARKS = '\\u064B-\\u0652\\u0640\\u0670';
// The class holds combining marks on purpose: they are what is removed.
// eslint-disable-next-line no-misleading-character-class
const MARK_CLASS = new RegExp(`[${MARKS}]`, 'gu');

// Case-insensitive plain substring matches, the search going on after each match.
export function searchRanges(text: string, query: string): Range[] {
  const needle = query.toLowerCase();
  if (needle === '') return [];
  const ranges: Range[] = [];
  const length = query.length;
  for (let i = 0; i + length <= text.length; ) {
    if (text.slice(i, i + length).toLowerCase() === needle) {
      ranges.push({ start: i, end: i + length });
      i += length;
    } else {
      i += 1;
    }
  }
  return ranges;
}

// The phrase without marks, its white space runs made one blank, its ends trimmed.
export function cleanPhrase(phrase: string): string {
  return phrase.replace(MARK_CLASS, '').replace(/\s+/gu, ' ').trim();
}

const escapeRegExp = (char: string) => char.replace(/[.*+?^${}()|[\]\\/-]/gu, '\\$&');

// Matches of a cleaned phrase, each character literal, where runs of marks may stand before the
// first character and after each one; case is ignored.
export function phraseRanges(text: string, phrase: string): Range[] {
  const cleaned = cleanPhrase(phrase);
  if (cleaned === '') return [];
  const marks = `[${MARKS}]*`;
  const pattern = marks + [...cleaned].map((char) => escapeRegExp(char) + marks).join('');
  const regex = new RegExp(pattern, 'giu');
  const ranges: Range[] = [];
  for (const match of text.matchAll(regex)) {
    if (match[0].length === 0) continue;
    ranges.push({ start: match.index, end: match.index + match[0].length });
  }
  return ranges;
}

// Sorted by start; ranges that overlap or touch become one.
export function mergeRanges(ranges: Range[]): Range[] {
  const sorted = [...ranges].sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: Range[] = [];
  for (const range of sorted) {
    const last = merged.at(-1);
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

export function phrasesRanges(text: string, phrases: string[]): Range[] {
  return mergeRanges(phrases.filter((phrase) => phrase.trim() !== '').flatMap((phrase) => phraseRanges(text, phrase)));
}
