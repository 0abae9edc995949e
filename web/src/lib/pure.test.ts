import { describe, expect, it } from 'vitest';
import { edgeStep } from './autoscroll';
import { textDir } from './direction';
import { fitLines, lineCount, longestFit } from './components/fitText';
import { fittingTabs } from './shell/fit';
import { countWords } from '$lib/words';
import { parseUtc } from '$lib/time';
import { largerFont, nextLineHeight, paragraphStyle, readSettings, smallerFont } from '$lib/reading';
import { nextTheme } from '$lib/stores/theme.svelte';

describe('countWords', () => {
  it.each([
    ['', 0],
    ['   \n\t ', 0],
    ['one', 1],
    ['  two   words  ', 2],
    ['line\nbreak\ttab', 3],
    ['كان يا ما كان', 4],
    ['no-break\u00a0space', 2],
  ])('%j has %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });
  it('counts null and undefined as empty', () => {
    expect(countWords(null)).toBe(0);
    expect(countWords(undefined)).toBe(0);
  });
});

describe('parseUtc', () => {
  it('reads the backend form as UTC, not local time', () => {
    expect(parseUtc('2024-03-05 23:59:58')).toBe(Date.UTC(2024, 2, 5, 23, 59, 58));
    expect(parseUtc('2024-03-05T01:02:03')).toBe(Date.UTC(2024, 2, 5, 1, 2, 3));
  });
  it('orders two times a minute apart whatever the local zone', () => {
    expect(parseUtc('2024-01-01 00:01:00')! - parseUtc('2024-01-01 00:00:00')!).toBe(60_000);
  });
  it.each(['', 'yesterday', '2024/03/05 10:00:00', null, undefined])('rejects %j', (text) => {
    expect(parseUtc(text)).toBeNull();
  });
});

describe('reading settings', () => {
  const store = (values: Record<string, string>) => (key: string) => values[key] ?? null;

  it('falls back to the defaults for unreadable values', () => {
    expect(readSettings(store({ fontSize: 'big', lineHeight: 'x', fontBold: 'TRUE' }))).toEqual({
      textAlign: 'justify',
      fontSize: 17,
      fontBold: false,
      lineHeight: 1.8,
      textColor: '',
      fontFamilyAR: null,
      fontFamilyEN: null,
    });
  });

  it('keeps only the offered font families of each language', () => {
    const settings = readSettings(store({ fontFamilyEN: 'Comic Sans', fontFamilyAR: 'Noto Naskh Arabic' }));
    expect(settings.fontFamilyEN).toBeNull();
    expect(settings.fontFamilyAR).toBe('Noto Naskh Arabic');
    const en = readSettings(store({ fontFamilyEN: "'Times New Roman', Times, serif" }));
    expect(paragraphStyle(en, 'en')).toContain("font-family: 'Interface Arabic', 'Times New Roman', Times, serif");
    expect(paragraphStyle(en, 'ar')).not.toContain('font-family');
  });

  it.each([
    [17, 15, 20],
    [13, 13, 15],
    [24, 20, 24],
    [16, 16, 13], // a stored size outside the list cannot go down and goes up to the smallest
  ])('font size %i steps down to %i and up to %i', (size, down, up) => {
    expect(smallerFont(size)).toBe(down);
    expect(largerFont(size)).toBe(up);
  });

  it.each([
    [1.5, 1.8],
    [1.8, 2.1],
    [2.5, 3],
    [3, 1.5],
    [1.7, 1.5],
  ])('line height %f moves to %f', (value, next) => {
    expect(nextLineHeight(value)).toBe(next);
  });

  it('uses the theme colour until a colour is chosen', () => {
    const settings = readSettings(store({}));
    expect(paragraphStyle(settings, 'ar')).toContain('color: var(--text-primary)');
    expect(paragraphStyle({ ...settings, textColor: '#112233', fontBold: true }, 'ar')).toMatch(
      /color: #112233.*font-weight: 700/,
    );
  });
});

describe('theme cycle', () => {
  it.each([
    ['light', 'dark'],
    ['dark', 'third'],
    ['third', 'light'],
    ['sepia', 'light'],
  ])('%s → %s', (from, to) => {
    expect(nextTheme(from)).toBe(to);
  });
});

describe('edgeStep while dragging', () => {
  it('scrolls only near the edges, faster nearer and beyond them', () => {
    // An area from 100 to 700 px, a 60 px zone, at most 20 px a frame.
    const cases: [number, number][] = [
      [400, 0], // middle
      [160, 0], // at the top zone's inner limit
      [159, -1],
      [130, -10],
      [100, -20], // on the edge
      [20, -20], // over the header above the area
      [640, 0],
      [641, 1],
      [670, 10],
      [760, 20],
    ];
    for (const [y, step] of cases) expect(edgeStep(y, 100, 700, 60, 20), `y ${y}`).toBe(step);
  });
});

describe('fittingTabs', () => {
  it('shows every tab that fits and keeps room for the menu of the rest', () => {
    const widths = [60, 50, 70, 80];
    const cases: [number, number][] = [
      [260, 4], // all fit exactly: no menu
      [259, 3], // 30 (menu) + 60 + 50 + 70 = 210
      [209, 2],
      [89, 0],
      [90, 1],
    ];
    for (const [available, shown] of cases) expect(fittingTabs(widths, available, 30), `${available} px`).toBe(shown);
    expect(fittingTabs(widths, 266, 30, 2)).toBe(4);
    expect(fittingTabs(widths, 265, 30, 2)).toBe(3);
  });
});

describe('textDir', () => {
  it('takes the direction of the first letter', () => {
    const cases: [string, string][] = [
      ['Chapter 3: العودة', 'ltr'],
      ['العودة: Chapter 3', 'rtl'],
      ['3: العودة', 'rtl'], // digits and marks are not letters
      ['«Hello»', 'ltr'],
      ['  اللَّيْلُ', 'rtl'],
      ['שלום world', 'rtl'],
      ['Ünïcode', 'ltr'],
      ['123 !?', 'auto'],
      ['', 'auto'],
    ];
    for (const [text, dir] of cases) expect(textDir(text), text).toBe(dir);
    expect(textDir('42', 'rtl')).toBe('rtl');
  });
});

describe('fitting a title by cutting its text', () => {
  // A stand-in for the drawn width: one unit a character, marks included.
  const within = (width: number) => (shown: string) => shown.length <= width;

  it('cuts after the last whole word, at the logical end in either direction', () => {
    expect(longestFit('قطار الليل: The Night Train', within(100))).toBe('قطار الليل: The Night Train');
    expect(longestFit('قطار الليل: The Night Train', within(22))).toBe('قطار الليل: The Night…');
    expect(longestFit('قطار الليل: The Night Train', within(16))).toBe('قطار الليل: The…');
    expect(longestFit('Chapter 3: العودة الطويلة', within(19))).toBe('Chapter 3: العودة…');
  });

  it('cuts a single long word between letters, keeping each letter with its marks', () => {
    // "اللَّيْلُ": the shadda, fatha, sukun and damma stay with their letters.
    expect(longestFit('اللَّيْلُ', within(6))).toBe('اللَّ…');
    expect(longestFit('اللَّيْلُ', within(5))).toBe('ال…'); // not the bare "ل" without its marks
    expect(longestFit('Supercalifragilistic', within(6))).toBe('Super…');
    expect(longestFit('Word', within(0))).toBe('…');
  });
});

describe('fitting a text in two lines', () => {
  // One unit a character, a blank included.
  const measure = (piece: string) => piece.length;

  it('counts the lines a text wraps into at its white space', () => {
    const cases: [string, number, number][] = [
      ['', 10, 0],
      ['one two three', 13, 1],
      ['one two three', 12, 2], // "one two" | "three"
      ['one  two\nthree', 7, 2], // white space collapsed, as the page draws it
      ['one two three', 5, 3],
      ['abcdefghij xy', 4, 4], // a word wider than a line is broken across lines: "abcd" "efgh" "ij xy"
      ['one', 0, Infinity],
    ];
    for (const [text, width, lines] of cases) expect(lineCount(text, width, measure), `${text} in ${width}`).toBe(lines);
  });

  it('ends the second line after its last whole word, in either script', () => {
    const cases: [string, number, string][] = [
      ['The Swallow who stayed behind', 30, 'The Swallow who stayed behind'],
      // "The Swallow" | "who stayed…": "behind" would not fit beside "stayed".
      ['The Swallow who stayed behind all winter', 11, 'The Swallow who stayed…'],
      // "حيث تتشابك" | "الأغصان فوق…"
      ['حيث تتشابك الأغصان فوق النهر الصغير', 12, 'حيث تتشابك الأغصان فوق…'],
      // The first word alone is longer than both lines: it is cut between its letters.
      ['Supercalifragilistic word', 5, 'Supercalif…'],
    ];
    for (const [text, width, shown] of cases) expect(fitLines(text, 2, width, measure), text).toBe(shown);
  });
});
