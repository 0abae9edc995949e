// The repetition pages' lists: the rows of the repetition and branching tables, and the results
// of a set of phrases, grouped by phrase and merged into distinct paragraphs.
import type { Branching, NovelAnalysis, SearchHit } from '$lib/api';
import { phraseRanges, type Range } from '$lib/highlight';

export interface RepetitionRow {
  index: number;
  words: 1 | 2 | 3;
  phrase: string;
  count: number;
}

const PART_LENGTH = 30;

// The first 30 three-word, two-word and single-word entries, numbered on across the parts.
export function repetitionRows(analysis: NovelAnalysis): RepetitionRow[] {
  const parts = ([3, 2, 1] as const).flatMap((words) =>
    analysis.repetition[words].slice(0, PART_LENGTH).map((item) => ({ words, phrase: item.phrase, count: item.count })),
  );
  return parts.map((row, position) => ({ index: position + 1, ...row }));
}

// A word branches when at least two different words follow it.
export const branchingRows = (analysis: NovelAnalysis): Branching[] => analysis.branching.filter((item) => item.followers.length >= 2);

export const pairOf = (word: string, follower: string) => `${word} ${follower}`;

export interface ResultGroup {
  query: string;
  hits: SearchHit[];
}

const byPlace = (a: SearchHit, b: SearchHit) => a.chapter_number - b.chapter_number || a.paragraph_number - b.paragraph_number;

// One answer per query (null when the search failed); groups keep the queries that found
// something, and the paragraphs are the distinct ones, the first hit of each winning.
export function mergeResults(queries: string[], answers: (SearchHit[] | null)[]): { groups: ResultGroup[]; paragraphs: SearchHit[] } {
  const groups = queries
    .map((query, index) => ({ query, hits: [...(answers[index] ?? [])].sort(byPlace) }))
    .filter((group) => group.hits.length > 0);
  const seen = new Map<number, SearchHit>();
  for (const hits of answers) {
    for (const hit of hits ?? []) if (!seen.has(hit.paragraph_id)) seen.set(hit.paragraph_id, hit);
  }
  return { groups, paragraphs: [...seen.values()].sort(byPlace) };
}

// Each query's matches in turn, leaving out a match that overlaps one marked for an earlier query.
export function queriesRanges(text: string, queries: string[]): Range[] {
  const marked: Range[] = [];
  for (const query of queries) {
    for (const range of phraseRanges(text, query)) {
      if (!marked.some((other) => range.start < other.end && other.start < range.end)) marked.push(range);
    }
  }
  return marked.sort((a, b) => a.start - b.start);
}
