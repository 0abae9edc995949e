import { describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { mergeRanges, phrasesRanges, searchRanges } from '$lib/highlight';
import { canAddChapter, canAddParagraph, canSaveNewParagraph, clockBehindLast, counterLevel } from '$lib/limits';
import { moveItem, nextNumber, orderPairs } from '$lib/numbering';
import type { Paragraph } from '$lib/api';
import HighlightLayer from '$lib/components/HighlightLayer.svelte';
import { markedTexts } from '../test/marks';

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');

describe('numbering', () => {
  it.each([
    [[], 1],
    [[1, 2, 3], 4],
    [[1, 3], 4], // after a deletion left a gap, the count + 1 would repeat 3
    [[5, 2], 6],
  ])('chapters %j: the next number is %i', (numbers, next) => {
    expect(nextNumber(numbers, (n) => n)).toBe(next);
  });

  it('moves a dragged item to its target index', () => {
    const items = ['A', 'B', 'C'];
    expect(moveItem(items, 2, 0)).toEqual(['C', 'A', 'B']); // up: before the target
    expect(moveItem(items, 0, 1)).toEqual(['B', 'A', 'C']); // down: after the target
    expect(moveItem(items, 1, 1)).toBe(items);
    expect(orderPairs(moveItem([{ id: 11 }, { id: 12 }, { id: 13 }], 2, 0))).toEqual([
      [1, 13],
      [2, 11],
      [3, 12],
    ]);
  });
});

describe('limits', () => {
  it.each([
    [270, 'normal', true],
    [271, 'warn', true],
    [300, 'warn', true],
    [301, 'over', false],
  ] as const)('%i words: counter %s, savable %s', (n, level, savable) => {
    expect(counterLevel(n)).toBe(level);
    expect(canSaveNewParagraph(words(n))).toBe(savable);
  });

  it('refuses blank text and counts the paragraph and chapter caps', () => {
    expect(canSaveNewParagraph(' \n ')).toBe(false);
    expect([canAddParagraph(199), canAddParagraph(200)]).toEqual([true, false]);
    expect([canAddChapter(99), canAddChapter(100)]).toEqual([true, false]);
  });

  const para = (number: number, created_at: string) => ({ paragraph_number: number, created_at }) as Paragraph;

  it('compares the clock with the last paragraph read as UTC', () => {
    const list = [para(2, '2024-05-01 12:00:00'), para(1, '2024-05-01 13:00:00')];
    const last = Date.UTC(2024, 4, 1, 12, 0, 0);
    expect(clockBehindLast(list, last - 3_600_000)).toBe(true);
    expect(clockBehindLast(list, last + 60_000)).toBe(false);
    expect(clockBehindLast([], 0)).toBe(false);
    expect(clockBehindLast([para(1, 'garbled')], 0)).toBe(false);
  });
});

describe('highlight ranges', () => {
  it('finds a search query in any letter case, going on after each match', () => {
    expect(searchRanges('Sea sea SEAsea', 'sea')).toEqual([
      { start: 0, end: 3 },
      { start: 4, end: 7 },
      { start: 8, end: 11 },
      { start: 11, end: 14 },
    ]);
    expect(searchRanges('aaaa', 'aa')).toEqual([
      { start: 0, end: 2 },
      { start: 2, end: 4 },
    ]);
    expect(searchRanges('text', '')).toEqual([]);
  });

  it('matches a phrase through diacritics and tatweel between its letters', () => {
    const text = 'ذهبَ الولدُ إلى المدرســة';
    const [hit] = phrasesRanges(text, ['ذهب الولد']);
    expect(text.slice(hit.start, hit.end)).toBe('ذهبَ الولدُ');
    const [school] = phrasesRanges(text, ['', 'المدرسة']);
    expect(text.slice(school.start, school.end)).toBe('المدرســة');
  });

  it('cleans the phrase and treats its characters literally', () => {
    expect(phrasesRanges('a.b axb', ['a.b'])).toEqual([{ start: 0, end: 3 }]);
    expect(phrasesRanges('Hello   World', ['  hello world '])).toEqual([]);
    expect(phrasesRanges('Hello World', ['  hello   world '])).toEqual([{ start: 0, end: 11 }]);
    expect(phrasesRanges('x', ['   '])).toEqual([]);
  });

  it('merges ranges that overlap or touch', () => {
    expect(mergeRanges([{ start: 5, end: 8 }, { start: 0, end: 2 }, { start: 2, end: 4 }, { start: 6, end: 9 }])).toEqual([
      { start: 0, end: 4 },
      { start: 5, end: 9 },
    ]);
  });
});

describe('highlight layer', () => {
  it.each([
    ['<img src=x onerror="alert(1)">', 'img'],
    ['<b>bold</b> and <mark>old</mark>', 'mark'],
    ['fish &amp; chips & amp', 'amp'],
    ['a < b > c', '<'],
    ['الكتابة والكتاب', 'كتاب'],
  ])('keeps %j as one text node while marking %j', (text, query) => {
    const target = document.createElement('div');
    const component = mount(HighlightLayer, { target, props: { text, ranges: searchRanges(text, query) } });
    flushSync();
    expect(target.querySelectorAll('.layer *')).toHaveLength(1);
    expect(target.querySelector('.layer span')!.childNodes).toHaveLength(1);
    expect(target.textContent).toBe(text + '\n');
    const marked = markedTexts(target, 'edit-match');
    expect(marked.length).toBe(searchRanges(text, query).length);
    expect(marked.every((stretch) => stretch.toLowerCase() === query.toLowerCase())).toBe(true);
    void unmount(component);
    flushSync();
    // Unmounted, its marks are gone with it.
    expect(CSS.highlights.get('edit-match')!.size).toBe(0);
  });
});
