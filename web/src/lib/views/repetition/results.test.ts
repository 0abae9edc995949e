import { describe, expect, it } from 'vitest';
import type { NovelAnalysis, SearchHit } from '$lib/api';
import { branchingRows, mergeResults, queriesRanges, repetitionRows } from './results';

const phrases = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => ({ phrase: `${prefix}${i}`, count: 100 - i }));

const analysis = (fields: Partial<NovelAnalysis>): NovelAnalysis => ({
  novel_id: 1,
  novel_title: 'N',
  chapter_count: 1,
  paragraph_count: 1,
  word_count: 1,
  chapters: [],
  repetition: { '1': [], '2': [], '3': [] },
  branching: [],
  ...fields,
});

const hit = (paragraph_id: number, chapter_number: number, paragraph_number: number, snippet = ''): SearchHit => ({
  novel_id: 1,
  novel_title: 'N',
  chapter_id: chapter_number * 10,
  chapter_number,
  chapter_title: `C${chapter_number}`,
  paragraph_id,
  paragraph_number,
  occurrences: 1,
  text: snippet,
  snippet,
});

describe('repetition tables', () => {
  it('lists 30 of each part, three-word phrases first, numbered on across the parts', () => {
    const rows = repetitionRows(analysis({ repetition: { '1': phrases('w', 50), '2': phrases('b', 31), '3': phrases('t', 2) } }));
    expect(rows).toHaveLength(2 + 30 + 30);
    expect(rows.slice(0, 3)).toEqual([
      { index: 1, words: 3, phrase: 't0', count: 100 },
      { index: 2, words: 3, phrase: 't1', count: 99 },
      { index: 3, words: 2, phrase: 'b0', count: 100 },
    ]);
    expect(rows.at(-1)).toEqual({ index: 62, words: 1, phrase: 'w29', count: 71 });
  });

  it('leaves out a word with a single follower', () => {
    const branching = [
      { word: 'the', total: 3, followers: [{ word: 'cat', count: 2, pct: 66.7 }, { word: 'dog', count: 1, pct: 33.3 }] },
      { word: 'cat', total: 2, followers: [{ word: 'sat', count: 2, pct: 100 }] },
    ];
    expect(branchingRows(analysis({ branching })).map((item) => item.word)).toEqual(['the']);
  });
});

describe('mergeResults', () => {
  it('groups the queries that found something and lists each paragraph once, by chapter and paragraph', () => {
    const { groups, paragraphs } = mergeResults(
      ['a b', 'a c', 'a d'],
      [[hit(7, 2, 1, 'first'), hit(3, 1, 4)], null, [hit(7, 2, 1, 'second'), hit(9, 1, 2)]],
    );
    expect(groups.map((group) => [group.query, group.hits.map((h) => h.paragraph_id)])).toEqual([
      ['a b', [3, 7]],
      ['a d', [9, 7]],
    ]);
    expect(paragraphs.map((h) => [h.paragraph_id, h.snippet])).toEqual([
      [9, ''],
      [3, ''],
      [7, 'first'],
    ]);
    expect(mergeResults(['x'], [[]])).toEqual({ groups: [], paragraphs: [] });
  });
});

describe('queriesRanges', () => {
  const marked = (text: string, queries: string[]) =>
    queriesRanges(text, queries).map((range) => text.slice(range.start, range.end));

  it('finds a query typed without marks in text written with diacritics and tatweel', () => {
    expect(marked('قالَ الرجلُ: قـال', ['قال'])).toEqual(['قالَ', 'قـال']);
  });

  it('takes characters literally and ignores case', () => {
    expect(marked('a.b axb A.B', ['a.b'])).toEqual(['a.b', 'A.B']);
    expect(marked('<b>&amp;</b>', ['&amp;'])).toEqual(['&amp;']);
  });

  it('marks each query in turn, never over a mark of an earlier one', () => {
    expect(marked('the cat sat', ['cat', 'at sat', 'sat'])).toEqual(['cat', 'sat']);
  });
});
