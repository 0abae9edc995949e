import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fail, fakeBackend, ok } from '../../test/fakeBackend';
import { api } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import type { Chapter, Paragraph } from '$lib/api';
import { analysisCache, traceCache } from './analysis.svelte';
import { chapterStore } from './chapters.svelte';
import { Latest } from './latest';
import { novelStore } from './novels.svelte';
import { paragraphStore } from './paragraphs.svelte';

const chapter = (id: number, number: number, counts: Partial<Chapter> = {}): Chapter => ({
  id,
  novel_id: 1,
  chapter_number: number,
  title: null,
  created_at: '2024-01-01 00:00:00',
  last_edited: '2024-01-01 00:00:00',
  paragraph_count: 0,
  word_count: 0,
  ...counts,
});

const paragraph = (id: number, number: number, text = 'a b c'): Paragraph => ({
  id,
  chapter_id: 10,
  paragraph_number: number,
  text,
  created_at: '2024-01-01 00:00:00',
  last_edited: '2024-01-01 00:00:00',
});

beforeEach(() => {
  novelStore.novels = [];
  novelStore.currentNovelId = null;
  novelStore.loaded = false;
  chapterStore.chapters = [chapter(10, 1, { paragraph_count: 3, word_count: 9 })];
  chapterStore.novelId = 1;
  chapterStore.currentChapterId = 10;
  paragraphStore.paragraphs = [];
  paragraphStore.chapterId = 10;
  analysisCache.editedParagraphIds.clear();
  traceCache.editedParagraphIds.clear();
  i18n.language = 'ar';
});

describe('NovelStore', () => {
  it('ends its first load even when the backend lacks the command', async () => {
    const backend = fakeBackend({});
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    novelStore.novels = [{ id: 7 } as never];
    await novelStore.loadNovels();
    expect(backend.calls.map((call) => call.cmd)).toEqual(['get_novels']);
    expect(novelStore.loaded).toBe(true);
    expect(novelStore.loading).toBe(false);
    expect(novelStore.novels).toEqual([{ id: 7 }]);
    expect(log).toHaveBeenCalledWith('loadNovels failed:', 'Command get_novels not found');
    log.mockRestore();
  });

  it('creates a novel in the interface language and keeps a failed creation out', async () => {
    i18n.language = 'en';
    const backend = fakeBackend({ create_novel: (args) => ok({ id: 3, title: args.title, language: args.language }) });
    await novelStore.createNovel('Dawn');
    expect(backend.argsOf('create_novel')).toEqual([{ title: 'Dawn', language: 'en' }]);
    expect(novelStore.novels.map((novel) => novel.language)).toEqual(['en']);

    fakeBackend({ create_novel: fail('فشل إنشاء الرواية') });
    const response = await novelStore.createNovel('Dusk');
    expect(response.error).toBe('فشل إنشاء الرواية');
    expect(novelStore.novels).toHaveLength(1);
  });

  it('clears the current novel when it is deleted', async () => {
    fakeBackend({ delete_novel: ok(true) });
    novelStore.novels = [{ id: 1 } as never, { id: 2 } as never];
    novelStore.currentNovelId = 2;
    await novelStore.deleteNovel(2);
    expect(novelStore.currentNovelId).toBeNull();
    expect(novelStore.novels.map((novel) => novel.id)).toEqual([1]);
  });
});

describe('ParagraphStore.createParagraph', () => {
  it.each([
    [[], 1],
    [[1, 2, 5], 6],
    [[3], 4],
  ])('after paragraphs %j the next is number %i', async (numbers, expected) => {
    const backend = fakeBackend({
      create_paragraph: (args) => ok(paragraph(99, args.paragraphNumber as number, args.text as string)),
    });
    paragraphStore.paragraphs = numbers.map((n, i) => paragraph(i + 1, n));
    await paragraphStore.createParagraph('one two');
    expect(backend.argsOf('create_paragraph')).toEqual([{ chapterId: 10, paragraphNumber: expected, text: 'one two' }]);
    expect(paragraphStore.paragraphs.at(-1)?.paragraph_number).toBe(expected);
    expect(chapterStore.chapters[0]).toMatchObject({ paragraph_count: 4, word_count: 11 });
    expect(analysisCache.editedParagraphIds.has(-1)).toBe(true);
    expect(traceCache.editedParagraphIds.has(-1)).toBe(true);
  });

  it('sends nothing without an open chapter of the list', async () => {
    const backend = fakeBackend({});
    chapterStore.currentChapterId = null;
    expect(await paragraphStore.createParagraph('text')).toBeUndefined();
    chapterStore.currentChapterId = 55;
    expect(await paragraphStore.createParagraph('text')).toBeUndefined();
    expect(backend.calls).toEqual([]);
  });
});

describe('ParagraphStore.updateParagraph', () => {
  it.each([
    ['one two', 8], // three words to two
    ['x y z', 9], // same count
    ['a b c d e f', 12],
  ])('changes the chapter word count by the difference for %j', async (text, words) => {
    fakeBackend({ update_paragraph: ok(true) });
    paragraphStore.paragraphs = [paragraph(1, 1, 'a b c')];
    await paragraphStore.updateParagraph(1, text);
    expect(paragraphStore.paragraphs[0].text).toBe(text);
    expect(chapterStore.chapters[0].word_count).toBe(words);
  });

  it('leaves everything as it was when the backend refuses', async () => {
    fakeBackend({ update_paragraph: fail(null) });
    paragraphStore.paragraphs = [paragraph(1, 1, 'a b c')];
    await paragraphStore.updateParagraph(1, 'z');
    expect(paragraphStore.paragraphs[0].text).toBe('a b c');
    expect(chapterStore.chapters[0].word_count).toBe(9);
    expect(analysisCache.editedParagraphIds.size).toBe(0);
  });
});

describe('ParagraphStore.deleteParagraph', () => {
  it('renumbers by position and stores the shown numbering', async () => {
    const backend = fakeBackend({ delete_paragraph: ok(true), update_paragraphs_order: ok(true) });
    paragraphStore.paragraphs = [paragraph(1, 1), paragraph(2, 2), paragraph(3, 3)];
    await paragraphStore.deleteParagraph(2);
    expect(paragraphStore.paragraphs.map((p) => [p.id, p.paragraph_number])).toEqual([
      [1, 1],
      [3, 2],
    ]);
    expect(backend.argsOf('update_paragraphs_order')).toEqual([{ updates: [[1, 1], [2, 3]] }]);
    expect(chapterStore.chapters[0]).toMatchObject({ paragraph_count: 2, word_count: 6 });
  });

  it('closes gaps and never shifts numbers for a paragraph missing from the list', async () => {
    const backend = fakeBackend({ delete_paragraph: ok(true), update_paragraphs_order: ok(true) });
    paragraphStore.paragraphs = [paragraph(1, 1), paragraph(2, 4), paragraph(3, 7)];
    await paragraphStore.deleteParagraph(42);
    expect(paragraphStore.paragraphs.map((p) => p.paragraph_number)).toEqual([1, 2, 3]);
    expect(backend.argsOf('update_paragraphs_order')).toEqual([{ updates: [[1, 1], [2, 2], [3, 3]] }]);
  });

  it('never lowers counts below zero', async () => {
    fakeBackend({ delete_paragraph: ok(true), update_paragraphs_order: ok(true) });
    chapterStore.chapters = [chapter(10, 1, { paragraph_count: 0, word_count: 2 })];
    paragraphStore.paragraphs = [paragraph(1, 1, 'five words in this text')];
    await paragraphStore.deleteParagraph(1);
    expect(chapterStore.chapters[0]).toMatchObject({ paragraph_count: 0, word_count: 0 });
  });

  it('keeps the list when the deletion fails', async () => {
    const backend = fakeBackend({ delete_paragraph: fail('x') });
    paragraphStore.paragraphs = [paragraph(1, 1), paragraph(2, 2)];
    await paragraphStore.deleteParagraph(1);
    expect(paragraphStore.paragraphs).toHaveLength(2);
    expect(backend.argsOf('update_paragraphs_order')).toEqual([]);
  });
});

describe('ChapterStore', () => {
  it('sends a dragged order as position pairs and reloads only on success', async () => {
    const backend = fakeBackend({ update_chapters_order: ok(true), get_chapters: ok([chapter(3, 1)]) });
    const [a, b, c] = [chapter(1, 1), chapter(2, 2), chapter(3, 3)];
    await chapterStore.reorderChapters([c, a, b], 1);
    expect(backend.argsOf('update_chapters_order')).toEqual([{ updates: [[1, 3], [2, 1], [3, 2]] }]);
    expect(backend.argsOf('get_chapters')).toEqual([{ novelId: 1 }]);

    const refused = fakeBackend({ update_chapters_order: fail(null) });
    await chapterStore.reorderChapters([a, b, c], 1);
    expect(refused.argsOf('get_chapters')).toEqual([]);
  });
});

// Answers held back until the test releases them, in the order it chooses.
function heldAnswers() {
  const held: { key: string; release: () => void }[] = [];
  return {
    hold: (key: string, answer: unknown) => new Promise((resolve) => held.push({ key, release: () => resolve(answer) })),
    async release(key: string) {
      const index = held.findIndex((entry) => entry.key === key);
      held.splice(index, 1)[0].release();
      for (let i = 0; i < 10; i++) await Promise.resolve();
    },
  };
}

describe('only the answer to the newest request is kept', () => {
  it('Latest: a begin supersedes the earlier ones of its key, drop supersedes them all', () => {
    const latest = new Latest<number>();
    const a = latest.begin(1);
    const other = latest.begin(2);
    expect([a(), other()]).toEqual([true, true]);
    const b = latest.begin(1);
    expect([a(), b(), other()]).toEqual([false, true, true]);
    latest.drop(1);
    expect([b(), other()]).toEqual([false, true]);
  });

  it('chapters: the slow answer for the first novel never replaces the second novel list', async () => {
    const answers = heldAnswers();
    fakeBackend({ get_chapters: (args) => answers.hold(`novel ${args.novelId}`, ok([chapter(Number(args.novelId) * 100, 1)])) });
    const big = chapterStore.loadChapters(5);
    // Another novel empties the list at once: nothing of the old one can be opened meanwhile.
    expect(chapterStore.chapters).toEqual([]);
    expect(chapterStore.currentChapterId).toBeNull();
    const small = chapterStore.loadChapters(6);
    await answers.release('novel 6');
    await small;
    expect(chapterStore.chapters.map((c) => c.id)).toEqual([600]);
    expect(chapterStore.loading).toBe(false);
    await answers.release('novel 5');
    await big;
    expect(chapterStore.chapters.map((c) => c.id)).toEqual([600]);

    // A novel closed while its list loads stays closed.
    const late = chapterStore.loadChapters(7);
    chapterStore.clear();
    await answers.release('novel 7');
    await late;
    expect(chapterStore.chapters).toEqual([]);
  });

  it('chapters: a change made in a novel no longer shown does not reload its list over the shown one', async () => {
    const answers = heldAnswers();
    const backend = fakeBackend({ create_chapter: () => answers.hold('create', ok(null)), get_chapters: ok([chapter(600, 1)]) });
    const creating = chapterStore.createChapter(1, 2, 'Late');
    await chapterStore.loadChapters(6);
    await answers.release('create');
    await creating;
    expect(backend.argsOf('get_chapters')).toEqual([{ novelId: 6 }]);
    expect(chapterStore.chapters.map((c) => c.id)).toEqual([600]);
  });

  it('chapters: a list asked before a rename or delete never replaces what the write showed', async () => {
    const answers = heldAnswers();
    let round = 0;
    // The backend's list as it stood when each request read it: the first before the writes.
    const lists = [
      [{ ...chapter(1, 1), title: 'Old' }, chapter(2, 2)],
      [{ ...chapter(1, 1), title: 'New' }, chapter(2, 2)],
      [{ ...chapter(1, 1), title: 'New' }],
    ];
    const backend = fakeBackend({
      get_chapters: () => {
        const list = lists[round];
        round += 1;
        return answers.hold(`list ${round}`, ok(list));
      },
      update_chapter_title: ok(true),
      delete_chapter: ok(true),
    });
    chapterStore.chapters = [{ ...chapter(1, 1), title: 'Old' }, chapter(2, 2)];
    const stale = chapterStore.loadChapters(1);
    await chapterStore.updateChapterTitle(1, 'New');
    await chapterStore.deleteChapter(2);
    expect(chapterStore.chapters.map((c) => [c.id, c.title])).toEqual([[1, 'New']]);
    await answers.release('list 1');
    await stale;
    expect(chapterStore.chapters.map((c) => [c.id, c.title])).toEqual([[1, 'New']]);
    expect(chapterStore.loading).toBe(true);
    // Asked again after each write: only the answer to the last is shown.
    expect(backend.argsOf('get_chapters')).toHaveLength(3);
    await answers.release('list 2');
    expect(chapterStore.chapters.map((c) => [c.id, c.title])).toEqual([[1, 'New']]);
    await answers.release('list 3');
    expect(chapterStore.chapters.map((c) => [c.id, c.title])).toEqual([[1, 'New']]);
    expect(chapterStore.loading).toBe(false);
  });

  it('paragraphs: a superseded load resolves false and leaves the newest list; new paragraphs wait for their chapter', async () => {
    const answers = heldAnswers();
    const backend = fakeBackend({
      get_paragraphs: (args) => answers.hold(`chapter ${args.chapterId}`, ok([{ ...paragraph(Number(args.chapterId), 1), chapter_id: args.chapterId }])),
      create_paragraph: ok(paragraph(99, 1)),
    });
    const first = paragraphStore.loadParagraphs(11);
    const second = paragraphStore.loadParagraphs(12);
    await answers.release('chapter 12');
    expect(await second).toBe(true);
    await answers.release('chapter 11');
    expect(await first).toBe(false);
    expect(paragraphStore.paragraphs.map((p) => p.id)).toEqual([12]);
    expect(paragraphStore.chapterId).toBe(12);

    // Chapter 10 is open but the list is chapter 12's: no number can be right, nothing is sent.
    expect(await paragraphStore.createParagraph('text')).toBeUndefined();
    expect(backend.argsOf('create_paragraph')).toEqual([]);

    const dropped = paragraphStore.loadParagraphs(13);
    paragraphStore.clear();
    await answers.release('chapter 13');
    expect(await dropped).toBe(false);
    expect(paragraphStore.paragraphs).toEqual([]);
  });

  it('analysis: an analysis asked before a refresh does not replace the refreshed one', async () => {
    const answers = heldAnswers();
    let round = 0;
    fakeBackend({ analyze_novel: () => answers.hold(`round ${++round}`, ok({ round })) });
    const early = analysisCache.analyzeNovel(8);
    const refreshed = analysisCache.refresh(8);
    await answers.release('round 2');
    expect(await refreshed).toEqual({ round: 2 });
    await answers.release('round 1');
    expect(await early).toBeNull();
    expect(analysisCache.data.get(8)).toEqual({ round: 2 });
  });
});

describe('ApiClient defaults', () => {
  it('fills the documented defaults and argument names', async () => {
    const backend = fakeBackend({
      search_text: ok({ results: [], count: 0 }),
      create_knowledge_entry: ok(null),
      delete_exchange: ok(true),
      create_chapter: ok(null),
    });
    await api.search('word', 4);
    await api.createKnowledgeEntry(4, 'T', 'شخصيات', 'some content here');
    await api.deleteExchange(12);
    await api.createChapter(4, 2);
    expect(backend.calls).toEqual([
      { cmd: 'search_text', args: { q: 'word', novelId: 4, limit: 50, offset: 0 } },
      { cmd: 'create_knowledge_entry', args: { novelId: 4, title: 'T', section: 'شخصيات', content: 'some content here', lang: 'ar' } },
      { cmd: 'delete_exchange', args: { id: 12 } },
      { cmd: 'create_chapter', args: { novelId: 4, chapterNumber: 2, title: '' } },
    ]);
  });
});

describe('leaving a view with unsaved text', () => {
  it('asks first while the guard reports unsaved text, and moves at once otherwise', async () => {
    const { ui } = await import('./ui.svelte');
    let draft = 'unsaved words';
    const release = ui.guardLeaving(() => draft.trim() !== '');
    const moves: string[] = [];

    ui.leave(() => moves.push('search'));
    expect(moves).toEqual([]);
    ui.cancelLeave();
    expect(ui.pendingLeave).toBeNull();

    ui.leave(() => moves.push('search'));
    ui.confirmLeave();
    expect(moves).toEqual(['search']);

    draft = '';
    ui.leave(() => moves.push('chapters'));
    expect(moves).toEqual(['search', 'chapters']);
    release();
  });

  it("answers the window's close request with the same question", async () => {
    const { ui, CLOSE_REQUEST_FUNCTION } = await import('./ui.svelte');
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    expect(await requestClose()).toBe(true);
    expect(ui.pendingLeave).toBeNull();

    const draft = 'unsaved words';
    const unsaved = () => draft.trim() !== '';
    const release = ui.guardLeaving(unsaved);
    const stay = requestClose();
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();
    expect(await stay).toBe(false);

    const leave = requestClose();
    ui.confirmLeave();
    expect(await leave).toBe(true);

    // A second request replaces the one on screen; the view going away answers stay.
    const first = requestClose();
    const second = requestClose();
    expect(await first).toBe(false);
    release();
    expect(await second).toBe(false);
    expect(ui.pendingLeave).toBeNull();
  });
});

describe('unsaved text outside the views', () => {
  it("a form's text asks before it closes; sidebar and chat text holds only the window's close", async () => {
    const { ui, CLOSE_REQUEST_FUNCTION } = await import('./ui.svelte');
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    const moves: string[] = [];
    ui.discard(false, () => moves.push('empty form'));
    ui.discard(true, () => moves.push('typed form'));
    expect(moves).toEqual(['empty form']);
    ui.confirmLeave();
    expect(moves).toEqual(['empty form', 'typed form']);

    let question = 'typed, not sent';
    const release = ui.guardClosing(() => question !== '');
    ui.leave(() => moves.push('search'));
    expect(moves.at(-1)).toBe('search');
    const stay = requestClose();
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();
    expect(await stay).toBe(false);
    question = '';
    expect(await requestClose()).toBe(true);
    release();

    // The questions kept while the chat panel is closed, one per novel, hold the window's close
    // as well, until each is taken back by its novel's panel.
    ui.keepChatDraft(1, 'kept, not sent');
    ui.keepChatDraft(2, 'another novel');
    ui.keepChatDraft(3, '  ');
    const kept = requestClose();
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();
    expect(await kept).toBe(false);
    expect([ui.takeChatDraft(1), ui.takeChatDraft(3), ui.takeChatDraft(1)]).toEqual(['kept, not sent', '', '']);
    const stillKept = requestClose();
    ui.cancelLeave();
    expect(await stillKept).toBe(false);
    expect(ui.takeChatDraft(2)).toBe('another novel');
    expect(await requestClose()).toBe(true);
  });
});

describe('a deleted novel', () => {
  it("takes its kept question and the criterion typed on its critique page with it; another novel's question still holds the close", async () => {
    const { ui, CLOSE_REQUEST_FUNCTION } = await import('./ui.svelte');
    const { critiquePage } = await import('$lib/views/critique/page.svelte');
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    novelStore.novels = [{ id: 1 } as never, { id: 2 } as never];
    critiquePage.openNovel(1);
    critiquePage.customName = 'Arcs';
    critiquePage.customDesc = 'Does every arc that opens close?';
    ui.keepChatDraft(1, 'about the first');
    ui.keepChatDraft(2, 'about the second');

    // A deletion the backend refused keeps everything.
    fakeBackend({ delete_novel: fail('locked') });
    await novelStore.deleteNovel(1);
    expect(critiquePage.customUnsent).toBe(true);

    fakeBackend({ delete_novel: ok(true) });
    await novelStore.deleteNovel(1);
    expect([critiquePage.customName, critiquePage.customDesc, critiquePage.customUnsent]).toEqual(['', '', false]);
    const stay = requestClose();
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();
    expect(await stay).toBe(false);
    expect(ui.takeChatDraft(1)).toBe('');

    await novelStore.deleteNovel(2);
    expect(await requestClose()).toBe(true);
  });
});

describe('reading settings store', () => {
  it('writes each change at once and removes cleared keys', async () => {
    const { reading } = await import('./reading.svelte');
    reading.larger();
    reading.cycleLineHeight();
    reading.toggleBold();
    reading.setColor('#123456');
    reading.setFamily('ar', 'Noto Sans Arabic');
    expect({ ...localStorage }).toMatchObject({
      fontSize: '20',
      lineHeight: '2.1',
      fontBold: 'true',
      textColor: '#123456',
      fontFamilyAR: 'Noto Sans Arabic',
    });
    reading.clearColor();
    reading.setFamily('ar', null);
    expect(localStorage.getItem('textColor')).toBeNull();
    expect(localStorage.getItem('fontFamilyAR')).toBeNull();
    expect(reading.style('ar')).toContain('color: var(--text-primary)');
  });
});
