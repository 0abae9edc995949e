import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend, ok } from '../../../test/fakeBackend';
import { i18n } from '$lib/i18n/i18n.svelte';
import { analysisCache } from '$lib/stores/analysis.svelte';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import { searchStore } from '$lib/stores/search.svelte';
import { ui } from '$lib/stores/ui.svelte';
import ParagraphEditPage from './ParagraphEditPage.svelte';
import { markedTexts } from '../../../test/marks';

let target: HTMLElement;
let page: ReturnType<typeof mount> | null = null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const marks = () => markedTexts(target.querySelector('.layer') ?? target, 'edit-match');

function open(text: string, from: 'paragraphs' | 'search' | 'rep_results') {
  paragraphStore.paragraphs = [
    { id: 7, chapter_id: 10, paragraph_number: 1, text, created_at: '2024-01-01 00:00:00', last_edited: '2024-01-01 00:00:00' },
  ];
  ui.currentEditParagraphId = 7;
  ui.previousView = from;
  ui.currentView = 'edit';
  page = mount(ParagraphEditPage, { target });
  flushSync();
}

beforeEach(() => {
  target = document.createElement('div');
  document.body.append(target);
  i18n.language = 'en';
  chapterStore.chapters = [];
  analysisCache.editedParagraphIds.clear();
});

afterEach(() => {
  if (page) void unmount(page);
  page = null;
  target.remove();
});

describe('ParagraphEditPage', () => {
  it('marks the search query in any letter case and follows typing', () => {
    searchStore.query = 'amp';
    open('Lamp &amp; AMP <mark>', 'search');
    expect(marks()).toEqual(['amp', 'amp', 'AMP']);
    expect(target.querySelector('.layer')!.textContent).toBe('Lamp &amp; AMP <mark>\n');

    const box = target.querySelector('textarea')!;
    box.value = 'no match now';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(marks()).toEqual([]);
  });

  it('marks repetition phrases through diacritics and shows no marks when opened from the list', () => {
    ui.repResultsQueries = ['الولد', ' '];
    open('ذهبَ الولدُ إلى الولد', 'rep_results');
    expect(marks()).toEqual(['الولدُ', 'الولد']);
    void unmount(page!);
    searchStore.query = 'الولد';
    open('ذهبَ الولدُ', 'paragraphs');
    expect(marks()).toEqual([]);
  });

  it('asks before going back with changed text, and saves the trimmed text then returns', async () => {
    open('old text', 'rep_results');
    const box = target.querySelector('textarea')!;
    box.value = '  new text  ';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();

    [...target.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === 'Cancel')!.click();
    flushSync();
    expect(ui.currentView).toBe('edit');
    expect(ui.pendingLeave).not.toBeNull();
    ui.cancelLeave();

    const backend = fakeBackend({ update_paragraph: ok(true) });
    [...target.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === 'Save')!.click();
    await settle();
    flushSync();
    expect(backend.argsOf('update_paragraph')).toEqual([{ paragraphId: 7, newText: 'new text' }]);
    expect(analysisCache.editedParagraphIds.has(7)).toBe(true);
    expect(ui.currentView).toBe('rep_results');
    expect(ui.previousView).toBe('paragraphs');
  });
});
