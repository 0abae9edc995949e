import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend, ok } from '../../../test/fakeBackend';
import { i18n } from '$lib/i18n/i18n.svelte';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import { ui } from '$lib/stores/ui.svelte';
import type { Chapter, Paragraph } from '$lib/api';
import ChapterList from './ChapterList.svelte';
import ParagraphEditor from './ParagraphEditor.svelte';

const chapter = (id: number, chapter_number: number): Chapter => ({
  id,
  novel_id: 1,
  chapter_number,
  title: `c${id}`,
  created_at: '2024-01-01 00:00:00',
  last_edited: '2024-01-01 00:00:00',
  paragraph_count: 1,
  word_count: 1000,
});

const paragraph = (id: number, paragraph_number: number, created_at: string): Paragraph => ({
  id,
  chapter_id: 10,
  paragraph_number,
  text: `text ${id}`,
  created_at,
  last_edited: created_at,
});

let target: HTMLElement;
let component: ReturnType<typeof mount> | null = null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function type(selector: string, text: string) {
  const field = target.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector)!;
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  return field;
}

beforeEach(() => {
  target = document.createElement('div');
  document.body.append(target);
  i18n.language = 'en';
  novelStore.novels = [{ id: 1, title: 'N', type: 'user', language: 'en', created_at: '', last_edited: '', chapter_count: null, word_count: null }];
  novelStore.currentNovelId = 1;
});

afterEach(() => {
  if (component) void unmount(component);
  component = null;
  target.remove();
});

describe('ChapterList', () => {
  it('numbers a new chapter after the highest one and shows totals with digit grouping', async () => {
    chapterStore.chapters = [chapter(1, 1), chapter(3, 3)];
    const backend = fakeBackend({ create_chapter: ok(chapter(4, 4)), get_chapters: ok([]) });
    component = mount(ChapterList, { target });
    flushSync();
    expect(target.querySelector('.page-bar')!.textContent).toContain('2,000');

    [...target.querySelectorAll('button')].find((b) => b.textContent!.includes('New chapter'))!.click();
    flushSync();
    const field = type('.drawer input', '  Night  ');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(backend.argsOf('create_chapter')).toEqual([{ novelId: 1, chapterNumber: 4, title: 'Night' }]);
  });

  it('refuses a 101st chapter but still edits', () => {
    chapterStore.chapters = Array.from({ length: 100 }, (_, i) => chapter(i + 1, i + 1));
    fakeBackend({});
    component = mount(ChapterList, { target });
    flushSync();
    [...target.querySelectorAll('button')].find((b) => b.textContent!.includes('New chapter'))!.click();
    flushSync();
    expect(target.querySelector('.drawer')!.textContent).toContain('Chapter limit reached (100 chapters)');
    expect(target.querySelector('.drawer input')).toBeNull();

    (target.querySelector('.drawer .close') as HTMLButtonElement).click();
    flushSync();
    (target.querySelector('[data-chapter-id="5"] [aria-label="Edit chapter"]') as HTMLButtonElement).click();
    flushSync();
    expect(target.querySelector<HTMLInputElement>('.drawer input')!.value).toBe('c5');
  });

  it('keeps the rename dialog and its text when the rename fails', async () => {
    chapterStore.chapters = [chapter(1, 1)];
    let answer = { success: false, data: false, error: null };
    fakeBackend({ update_chapter_title: () => answer });
    component = mount(ChapterList, { target });
    flushSync();
    (target.querySelector('[data-chapter-id="1"] [aria-label="Edit chapter"]') as HTMLButtonElement).click();
    flushSync();
    const field = type('.drawer input', 'Dawn');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    flushSync();
    expect(target.querySelector<HTMLInputElement>('.drawer input')?.value).toBe('Dawn');
    expect(target.querySelector('.drawer .error-line')!.textContent).not.toBe('');
    expect(chapterStore.chapters[0].title).toBe('c1');

    answer = { success: true, data: true, error: null };
    target.querySelector<HTMLInputElement>('.drawer input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    flushSync();
    expect(chapterStore.chapters[0].title).toBe('Dawn');
    expect(target.querySelector('.drawer .error-line')?.textContent ?? '').toBe('');
  });
});

describe('ChapterList by keyboard', () => {
  it('shows the row actions to the keyboard, names what a deletion takes, and Escape cancels it', async () => {
    chapterStore.chapters = [{ ...chapter(1, 1), paragraph_count: 2, word_count: 1 }, chapter(2, 2)];
    const backend = fakeBackend({ delete_chapter: ok(true), get_chapters: ok([]) });
    component = mount(ChapterList, { target });
    flushSync();
    const row = target.querySelector<HTMLElement>('[data-chapter-id="1"]')!;
    expect(row.tabIndex).toBe(0);
    const remove = row.querySelector<HTMLButtonElement>('[data-delete]')!;
    // Not hidden from the keyboard: no display none, no visibility hidden.
    expect(remove.closest('.row-actions')).not.toBeNull();
    expect(getComputedStyle(remove).visibility).not.toBe('hidden');

    remove.focus();
    remove.click();
    flushSync();
    expect(row.querySelector('.del-summary')!.textContent).toBe('Deletes 2 paragraphs and 1 word with it.');
    expect(document.activeElement).toBe(row.querySelector('.pair .cancel'));
    expect(row.querySelector('.pair .confirm')!.getAttribute('aria-describedby')).toBe('del-chapter-1');

    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    flushSync();
    expect(row.querySelector('.pair')).toBeNull();
    expect(document.activeElement).toBe(row.querySelector('[data-delete]'));
    expect(backend.calls).toEqual([]);

    i18n.language = 'ar';
    flushSync();
    row.querySelector<HTMLButtonElement>('[data-delete]')!.click();
    flushSync();
    expect(row.querySelector('.del-summary')!.textContent).toBe('يُحذف معه فقرتان وكلمة واحدة.');
    row.querySelector<HTMLButtonElement>('.pair .confirm')!.click();
    await settle();
    expect(backend.argsOf('delete_chapter')).toEqual([{ chapterId: 1 }]);
  });
});

describe('ParagraphEditor new paragraph', () => {
  beforeEach(() => {
    chapterStore.chapters = [chapter(10, 1)];
    chapterStore.currentChapterId = 10;
    paragraphStore.chapterId = 10;
  });

  it('refuses to save while the clock is behind the last paragraph', async () => {
    const future = new Date(Date.now() + 3_600_000).toISOString().slice(0, 19).replace('T', ' ');
    paragraphStore.paragraphs = [paragraph(1, 1, '2024-01-01 00:00:00'), paragraph(2, 2, future)];
    const backend = fakeBackend({});
    component = mount(ParagraphEditor, { target });
    flushSync();
    type('.paragraph-input', 'a new paragraph');
    [...target.querySelectorAll<HTMLButtonElement>('.new-card button')].find((b) => b.textContent === 'Save')!.click();
    await settle();
    flushSync();
    expect(target.querySelector('.new-error')!.textContent).toBe('System clock is behind the last paragraph date');
    expect(backend.calls).toEqual([]);
  });

  it('saves with Ctrl+Enter, empties the box, and shows the backend error otherwise', async () => {
    paragraphStore.paragraphs = [paragraph(1, 1, '2024-01-01 00:00:00')];
    const backend = fakeBackend({ create_paragraph: (args) => ok(paragraph(2, args.paragraphNumber as number, '2024-01-01 00:01:00')) });
    component = mount(ParagraphEditor, { target });
    flushSync();
    const box = type('.paragraph-input', '  second one  ');
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    await settle();
    flushSync();
    expect(backend.argsOf('create_paragraph')).toEqual([{ chapterId: 10, paragraphNumber: 2, text: 'second one' }]);
    expect(box.value).toBe('');
    expect(target.querySelectorAll('[data-paragraph-id]')).toHaveLength(2);

    fakeBackend({ create_paragraph: { success: false, data: null, error: '' } });
    type('.paragraph-input', 'third');
    box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    await settle();
    flushSync();
    expect(target.querySelector('.new-error')!.textContent).toBe('unknown_error');
    expect(box.value).toBe('third');
  });

  it('shows the word limit and the paragraph cap', () => {
    paragraphStore.paragraphs = [];
    fakeBackend({});
    component = mount(ParagraphEditor, { target });
    flushSync();
    type('.paragraph-input', Array.from({ length: 301 }, () => 'w').join(' '));
    expect(target.querySelector('.counter')!.className).toContain('over');
    expect([...target.querySelectorAll<HTMLButtonElement>('.new-card button')].find((b) => b.textContent === 'Save')!.disabled).toBe(true);
    void unmount(component);

    paragraphStore.paragraphs = Array.from({ length: 200 }, (_, i) => paragraph(i + 1, i + 1, '2024-01-01 00:00:00'));
    component = mount(ParagraphEditor, { target });
    flushSync();
    expect(target.querySelector('.paragraph-input')).toBeNull();
    expect(target.textContent).toContain('The maximum number of paragraphs per chapter is 200.');
  });

  it('guards the unsaved new paragraph when leaving', () => {
    paragraphStore.paragraphs = [];
    fakeBackend({});
    component = mount(ParagraphEditor, { target });
    flushSync();
    type('.paragraph-input', 'draft');
    let moved = false;
    ui.leave(() => (moved = true));
    expect(moved).toBe(false);
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();
  });
});
