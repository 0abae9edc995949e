import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fail, fakeBackend, ok } from '../../../test/fakeBackend';
import type { Args } from '$lib/api/bridge';
import { i18n } from '$lib/i18n/i18n.svelte';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import { searchStore } from '$lib/stores/search.svelte';
import { ui } from '$lib/stores/ui.svelte';
import type { SearchHit } from '$lib/api';
import SearchPage from './SearchPage.svelte';
import { markedTexts } from '../../../test/marks';
import { snippetRanges } from './snippet';
import { offeredTabs, shownTab } from './tabs';

const hit = (n: number, snippet = `hit ${n}`, novelId = 1): SearchHit => ({
  novel_id: novelId,
  novel_title: 'Dawn',
  chapter_id: 10,
  chapter_number: 1,
  chapter_title: '',
  paragraph_id: 100 + n,
  paragraph_number: n,
  occurrences: 1,
  text: snippet,
  snippet,
});

const hits = (count: number, from = 0) => Array.from({ length: count }, (_, i) => hit(from + i + 1));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const marked = (snippet: string, query: string) =>
  snippetRanges(snippet, query)
    .sort((a, b) => a.start - b.start)
    .map((range) => snippet.slice(range.start, range.end));

beforeEach(() => {
  searchStore.clear();
  i18n.language = 'en';
  novelStore.novels = [
    { id: 1, title: 'Dawn' } as never,
    { id: 2, title: 'Dusk' } as never,
  ];
  novelStore.currentNovelId = 1;
  ui.searchTab = 'novel';
  ui.currentView = 'search';
});

describe('SearchStore', () => {
  it('ignores queries shorter than two letters after trimming, or without a novel', async () => {
    const backend = fakeBackend({ search_text: ok({ results: [], count: 0 }) });
    await searchStore.search('a', 1);
    await searchStore.search('  b  ', 1);
    await searchStore.search('ab', null);
    expect(backend.calls).toEqual([]);
    await searchStore.search(' ab ', 1);
    expect(backend.argsOf('search_text')).toEqual([{ q: 'ab', novelId: 1, limit: 50, offset: 0 }]);
    expect(searchStore.query).toBe('ab');
  });

  it('pages: exactly 50 hits ask for more at offset 50, an empty page ends the paging', async () => {
    const pages: Record<number, SearchHit[]> = { 0: hits(50), 50: [] };
    const backend = fakeBackend({ search_text: (args: Args) => ok({ results: pages[args.offset as number], count: 50 }) });
    await searchStore.search('hit', 1);
    expect(searchStore.hasMore).toBe(true);
    expect(searchStore.count).toBe(50);
    await searchStore.loadMore();
    expect(backend.argsOf('search_text').map((args) => args.offset)).toEqual([0, 50]);
    expect(searchStore.hasMore).toBe(false);
    expect(searchStore.results).toHaveLength(50);
    await searchStore.loadMore();
    expect(backend.calls).toHaveLength(2);
  });

  it('keeps the earlier results on failure and shows the backend text or searchError', async () => {
    fakeBackend({ search_text: ok({ results: hits(3), count: 3 }) });
    await searchStore.search('hit', 1);
    fakeBackend({ search_text: fail('bad query') });
    await searchStore.search('other', 1);
    expect(searchStore.error).toBe('bad query');
    expect(searchStore.results).toHaveLength(3);
    fakeBackend({});
    await searchStore.search('third', 1);
    expect(searchStore.error).toBe('Command search_text not found');
    fakeBackend({ search_text: fail(null) });
    await searchStore.search('fourth', 1);
    expect(searchStore.error).toBe(i18n.t('searchError'));
    expect(searchStore.loading).toBe(false);
  });

  it('drops the answer of a search that clear() replaced', async () => {
    let answer: (value: unknown) => void = () => {};
    fakeBackend({ search_text: () => new Promise((resolve) => (answer = resolve)) });
    const running = searchStore.search('late', 1);
    searchStore.clear();
    answer(ok({ results: hits(2), count: 2 }));
    await running;
    expect(searchStore.results).toEqual([]);
    expect(searchStore.query).toBe('');
  });
});

describe('snippet highlighting', () => {
  it.each([
    ['a diacritised query marks the bare word', 'كتب الولد الدرس', 'كَتَبَ', ['كتب']],
    ['a word with marks in the snippet is not matched', 'كَتَبَ الولد', 'كتب', []],
    ['two words are marked each on its own', 'the red fox and the Fox', 'fox red', ['red', 'fox', 'Fox']],
    ['one word with blanks around it', 'a lamp here', '  lamp ', ['lamp']],
    ['letter case is ignored', 'Color COLOR color', 'color', ['Color', 'COLOR', 'color']],
  ])('%s', (_name, snippet, query, expected) => {
    expect(marked(snippet, query)).toEqual(expected);
  });
});

describe('SearchPage', () => {
  let target: HTMLElement;
  let page: ReturnType<typeof mount> | null = null;

  function show() {
    page = mount(SearchPage, { target });
    flushSync();
  }
  const field = () => target.querySelector<HTMLInputElement>('input.query')!;
  async function enter(text: string) {
    field().value = text;
    field().dispatchEvent(new Event('input', { bubbles: true }));
    field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    flushSync();
  }

  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
  });
  afterEach(() => {
    if (page) void unmount(page);
    page = null;
    target.remove();
  });

  it('offers the tabs whose tables exist', () => {
    expect(offeredTabs().map((row) => row.tab)).toEqual(['novel', 'data', 'critique', 'chats']);
    expect(shownTab('chats').tab).toBe('chats');
    ui.searchTab = 'novel';
    show();
    expect([...target.querySelectorAll('[data-tab]')].map((tab) => tab.getAttribute('data-tab'))).toEqual(['novel', 'data', 'critique', 'chats']);
    expect(field().placeholder).toBe(i18n.t('searchPlaceholder'));
  });

  it('marks matches over the snippet left whole: a query that looks like markup stays text', async () => {
    fakeBackend({ search_text: ok({ results: [hit(1, 'a <mark style="color:red">color</mark> & mark'), hit(2, 'كتابات الكتاب')], count: 2 }) });
    show();
    await enter('color mark');
    const snippet = (n: number) => target.querySelectorAll('.snippet')[n];
    expect(snippet(0).textContent).toBe('a <mark style="color:red">color</mark> & mark');
    expect(snippet(0).querySelectorAll('*')).toHaveLength(1);
    expect(markedTexts(snippet(0), 'search-match')).toEqual(['mark', 'color', 'color', 'mark', 'mark']);
    // A match inside an Arabic word: the word stays one text node, its letters joined.
    await enter('كتاب');
    expect(markedTexts(snippet(1), 'search-match')).toEqual(['كتاب', 'كتاب']);
    expect([...snippet(1).querySelectorAll('span')].map((span) => span.childNodes.length)).toEqual([1]);
  });

  it('empties the field and the results when the open novel changes', async () => {
    fakeBackend({ search_text: ok({ results: hits(2), count: 2 }) });
    show();
    await enter('hit');
    expect(target.querySelectorAll('.hit')).toHaveLength(2);
    novelStore.currentNovelId = 2;
    flushSync();
    expect(field().value).toBe('');
    expect(searchStore.results).toEqual([]);
    expect(target.querySelectorAll('.hit')).toHaveLength(0);
  });

  it('opens a hit in the edit page and shows the same results on the way back', async () => {
    const paragraph = { id: 102, chapter_id: 10, paragraph_number: 2, text: 'hit 2', created_at: '', last_edited: '' };
    const backend = fakeBackend({ search_text: ok({ results: hits(3), count: 3 }), get_paragraphs: ok([paragraph]) });
    show();
    await enter('hit');
    (target.querySelectorAll<HTMLElement>('.hit')[1]).click();
    await settle();
    expect(backend.argsOf('get_paragraphs')).toEqual([{ chapterId: 10 }]);
    expect(chapterStore.currentChapterId).toBe(10);
    expect(paragraphStore.paragraphs).toEqual([paragraph]);
    expect([ui.currentView, ui.previousView, ui.currentEditParagraphId]).toEqual(['edit', 'search', 102]);

    void unmount(page!);
    page = null;
    show();
    expect(field().value).toBe('hit');
    expect([...target.querySelectorAll('.hit .number')].map((n) => n.textContent)).toEqual([
      `${i18n.t('paragraph')} 1`,
      `${i18n.t('paragraph')} 2`,
      `${i18n.t('paragraph')} 3`,
    ]);
    expect(backend.argsOf('search_text')).toHaveLength(1);
  });

  it('a hit of another novel only opens that novel', async () => {
    fakeBackend({ search_text: ok({ results: [hit(1, 'x', 2)], count: 1 }) });
    show();
    await enter('xx');
    target.querySelector<HTMLElement>('.hit')!.click();
    await settle();
    expect(novelStore.currentNovelId).toBe(2);
    expect(ui.currentView).toBe('search');
  });
});
