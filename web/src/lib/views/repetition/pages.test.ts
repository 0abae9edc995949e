import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fail, fakeBackend, ok } from '../../../test/fakeBackend';
import type { NovelAnalysis, SearchHit } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { analysisCache } from '$lib/stores/analysis.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { ui } from '$lib/stores/ui.svelte';
import RepetitionPage from './RepetitionPage.svelte';
import ResultsPage from './ResultsPage.svelte';
import { markedTexts } from '../../../test/marks';

const analysis: NovelAnalysis = {
  novel_id: 1,
  novel_title: 'N',
  chapter_count: 1,
  paragraph_count: 2,
  word_count: 20,
  chapters: [],
  repetition: { '1': [{ phrase: 'sea', count: 6 }], '2': [], '3': [{ phrase: 'the cat sat', count: 2 }] },
  branching: [
    { word: 'the', total: 5, followers: [{ word: 'cat', count: 2, pct: 40 }, { word: 'dog', count: 1, pct: 20 }, { word: 'sun', count: 1, pct: 20 }] },
    { word: 'cat', total: 2, followers: [{ word: 'sat', count: 2, pct: 100 }] },
  ],
};

const hit = (paragraph_id: number, paragraph_number: number, snippet: string): SearchHit => ({
  novel_id: 1,
  novel_title: 'N',
  chapter_id: 10,
  chapter_number: 1,
  chapter_title: 'One',
  paragraph_id,
  paragraph_number,
  occurrences: 1,
  text: snippet,
  snippet,
});

let target: HTMLElement;
let page: ReturnType<typeof mount> | null = null;
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
const all = (selector: string) => [...target.querySelectorAll(selector)].map((e) => e.textContent!.trim());

beforeEach(() => {
  target = document.createElement('div');
  document.body.append(target);
  novelStore.currentNovelId = 1;
  analysisCache.data.clear();
  analysisCache.editedParagraphIds.clear();
  ui.repSubTab = 'repetition';
  i18n.language = 'en';
});

afterEach(() => {
  if (page) void unmount(page);
  page = null;
  target.remove();
});

describe('RepetitionPage', () => {
  it('analyses a novel it has no analysis of, then lists the phrases, three-word ones first', async () => {
    i18n.language = 'ar';
    let release: () => void = () => {};
    fakeBackend({ analyze_novel: () => new Promise((resolve) => (release = () => resolve(ok(analysis)))) });
    page = mount(RepetitionPage, { target });
    flushSync();
    expect(all('.state')).toEqual(['جارٍ التحليل...']);
    release();
    await settle();
    expect(all('th')).toEqual(['م', 'كلمات', 'مرات التكرار', 'العبارة']);
    const cells = [...target.querySelectorAll('.row')].map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent));
    expect(cells).toEqual([
      ['1', '3', '×2', 'the cat sat'],
      ['2', '1', '×6', 'sea'],
    ]);
    expect(target.querySelector('.row')!.getAttribute('title')).toBe('بحث');

    target.querySelector<HTMLElement>('.row')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect([ui.repResultsQueries, ui.repResultsTitle, ui.previousView, ui.currentView]).toEqual([
      ['the cat sat'],
      'the cat sat',
      'repetition',
      'rep_results',
    ]);
  });

  it('lists branching words with two followers or more; a word opens all its pairs, a follower one', async () => {
    analysisCache.data.set(1, analysis);
    ui.repSubTab = 'branching';
    fakeBackend({});
    page = mount(RepetitionPage, { target });
    flushSync();
    expect(all('.word')).toEqual(['the']);
    expect(all('.follower')).toEqual(['cat 40%', 'dog 20%', 'sun 20%']);
    target.querySelector<HTMLElement>('.word')!.click();
    expect([ui.repResultsQueries, ui.repResultsTitle]).toEqual([['the cat', 'the dog', 'the sun'], 'the']);
    target.querySelectorAll<HTMLElement>('.follower')[1].click();
    expect([ui.repResultsQueries, ui.repResultsTitle]).toEqual([['the dog'], 'the dog']);
  });
});

describe('ResultsPage', () => {
  it('groups several queries, marks each group with its own query and lists a paragraph in each group', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const backend = fakeBackend({
      search_exact: (args) => {
        if (args.phrase === 'the cat') return ok({ results: [hit(7, 2, 'the cat and the dog'), hit(3, 1, 'the cat')], count: 2 });
        if (args.phrase === 'the dog') return ok({ results: [hit(7, 2, 'the cat and the dog')], count: 1 });
        if (args.phrase === 'the sun') return fail('locked');
        throw 'gone';
      },
    });
    analysisCache.markEdited(7);
    ui.repResultsQueries = ['the cat', 'the dog', 'the sun', 'the sky'];
    ui.repResultsTitle = 'the';
    page = mount(ResultsPage, { target });
    await settle();
    expect(backend.argsOf('search_exact')).toEqual(
      ['the cat', 'the dog', 'the sun', 'the sky'].map((phrase) => ({ phrase, novelId: 1, limit: 50 })),
    );
    expect(all('.count')).toEqual(['2']);
    expect(all('.group-bar').map((bar) => bar.replace(/\s+/g, ' '))).toEqual(['1. the cat ×2', '2. the dog ×1']);
    const groups = [...target.querySelectorAll('.group')];
    expect([...groups[0].querySelectorAll('.para')].map((e) => e.textContent)).toEqual(['Paragraph 1', 'Paragraph 2']);
    expect(markedTexts(groups[0], 'search-match')).toEqual(['the cat', 'the cat']);
    expect(markedTexts(groups[1], 'search-match')).toEqual(['the dog']);
    expect(all('.stale')).toEqual(['● stale', '● stale']);
    expect(target.querySelector('.stale')!.getAttribute('title')).toBe('Edited — data not refreshed');
    log.mockRestore();
  });

  it('says so when nothing is found, and goes back to the repetition page', async () => {
    i18n.language = 'ar';
    fakeBackend({ search_exact: ok({ results: [], count: 0 }) });
    ui.repResultsQueries = ['lost words'];
    ui.repResultsTitle = 'lost words';
    page = mount(ResultsPage, { target });
    await settle();
    expect(all('.state')).toEqual(['لا توجد نتائج لـ "lost words"']);
    expect(all('.back')).toEqual(['→ رجوع']);
    target.querySelector<HTMLElement>('.back')!.click();
    expect(ui.currentView).toBe('repetition');
  });
});
