// Finding the stretches of a paragraph to mark. Everything works on the raw text and yields
// pieces that the view renders as text nodes, so no query or paragraph can become markup.

export interface Range {
  start: number;
  end: number;
}

export interface Piece {
  text: string;
  match: boolean;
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

export function splitPieces(text: string, ranges: Range[]): Piece[] {
  const pieces: Piece[] = [];
  let at = 0;
  for (const range of mergeRanges(ranges)) {
    const start = Math.max(range.start, at);
    const end = Math.min(range.end, text.length);
    if (start >= end) continue;
    if (start > at) pieces.push({ text: text.slice(at, start), match: false });
    pieces.push({ text: text.slice(start, end), match: true });
    at = end;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), match: false });
  return pieces;
}

export function phrasesRanges(text: string, phrases: string[]): Range[] {
  return mergeRanges(phrases.filter((phrase) => phrase.trim() !== '').flatMap((phrase) => phraseRanges(text, phrase)));
}
