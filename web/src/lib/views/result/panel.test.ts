import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fail, fakeBackend, ok, type FakeBackend } from '../../../test/fakeBackend';
import type { Chapter, Novel, Paragraph } from '$lib/api';
import { dispatchEvent } from '$lib/api/bridge';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { aiTickets } from '$lib/stores/aiTickets';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { dataPrime } from '$lib/stores/dataPrime.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import ParagraphEditor from '$lib/views/writing/ParagraphEditor.svelte';

const novel = { id: 1, title: 'Nights', language: 'en' } as Novel;
const chapter = (id: number, chapter_number: number, paragraph_count: number) =>
  ({ id, novel_id: 1, chapter_number, title: `c${id}`, paragraph_count, word_count: 10 }) as Chapter;
const paragraph = (id: number, paragraph_number: number, text: string): Paragraph => ({
  id,
  chapter_id: 10,
  paragraph_number,
  text,
  created_at: '2024-01-01 00:00:00',
  last_edited: '2024-01-01 00:00:00',
});

let target: HTMLElement;
let component: ReturnType<typeof mount> | null = null;
let backend: FakeBackend;

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    flushSync();
  }
}

const chunk = (text: string) => dispatchEvent('ai-chunk', JSON.stringify(text));
const done = () => dispatchEvent('ai-done', 'null');
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector);
const button = (role: string) => $<HTMLButtonElement>(`.panel [data-role=${role}]`);
const click = (element: Element | null) => {
  if (!element) throw new Error('nothing to click');
  (element as HTMLElement).click();
  flushSync();
};
const cardButton = (paragraphId: number, label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(`[data-paragraph-id="${paragraphId}"] button`)].find((b) => b.textContent?.includes(label)) ?? null;

function script(overrides: Record<string, unknown> = {}) {
  backend = fakeBackend({
    'plugin:event|listen': (args) => args.handler,
    'plugin:shell|open': null,
    ai_infer: null,
    ai_cancel: null,
    update_paragraph: ok(true),
    create_paragraph: (args) => ok(paragraph(99, args.paragraphNumber as number, args.text as string)),
    create_critique: ok({ id: 5 }),
    ...overrides,
  });
}

beforeEach(() => {
  script();
  i18n.language = 'en';
  aiStatus.aiModelReady = true;
  novelStore.novels = [novel];
  novelStore.currentNovelId = 1;
  chapterStore.chapters = [chapter(10, 1, 2)];
  chapterStore.currentChapterId = 10;
  paragraphStore.paragraphs = [paragraph(1, 1, 'First.'), paragraph(2, 2, 'Second.')];
  paragraphStore.chapterId = 10;
  dataPrime.hasData = false;
  target = document.body.appendChild(document.createElement('div'));
  component = mount(ParagraphEditor, { target });
  flushSync();
});

afterEach(async () => {
  if (component) await unmount(component);
  component = null;
  target.remove();
  await settle();
  while (aiTickets.tickets.length > 0) done();
});

describe('the result panel opened from the paragraph editor', () => {
  it('rephrases a paragraph and updates it with the answer once the answer is done', async () => {
    click(cardButton(2, 'Rephrase'));
    await settle();
    expect(backend.argsOf('ai_infer')).toEqual([
      { request: { action: 'rephrase', novel_id: 1, novel_name: 'Nights', lang: 'en', text: 'Second.' } },
    ]);
    expect($('.panel .head')?.textContent).toContain('Rephrase');
    expect($('.panel .thinking')).not.toBeNull();
    chunk('  A **new** ');
    flushSync();
    expect($('.panel .markdown strong')?.textContent).toBe('new');
    expect(button('accept')?.disabled).toBe(true);
    expect(button('regenerate')?.textContent?.trim()).toBe('Generating...');
    chunk('second.\n');
    done();
    flushSync();
    expect(button('accept')?.disabled).toBe(false);
    click(button('accept'));
    await settle();
    expect(backend.argsOf('update_paragraph')).toEqual([{ paragraphId: 2, newText: 'A **new** second.' }]);
    expect(paragraphStore.paragraphs[1].text).toBe('A **new** second.');
    expect($('.panel')).toBeNull();
    // The run had ended: closing sends no cancel that could stop another job.
    expect(backend.argsOf('ai_cancel')).toHaveLength(0);
  });

  it('suggests the next paragraph from the last one and closes even when adding fails', async () => {
    script({ create_paragraph: fail('too many') });
    click([...document.querySelectorAll<HTMLButtonElement>('.new-card button')].find((b) => b.textContent?.includes('Suggest new paragraph')) ?? null);
    await settle();
    expect(backend.argsOf('ai_infer')[0].request).toEqual({ action: 'suggest', novel_id: 1, novel_name: 'Nights', lang: 'en', prev_paragraph: 'Second.' });
    expect($('.panel .head')?.textContent).toContain('Suggest Next Paragraph');
    chunk('Third.');
    done();
    flushSync();
    click(button('accept'));
    await settle();
    expect(backend.argsOf('create_paragraph')).toEqual([{ chapterId: 10, paragraphNumber: 3, text: 'Third.' }]);
    expect(paragraphStore.paragraphs).toHaveLength(2);
    expect($('.panel')).toBeNull();
  });

  it('cancels mid-stream, shows no answer, and regenerates from an empty view', async () => {
    click(cardButton(1, 'Rephrase'));
    await settle();
    chunk('partial');
    flushSync();
    expect($<HTMLButtonElement>('.panel .head button')?.disabled).toBe(true);
    click(button('cancel'));
    await settle();
    expect(backend.argsOf('ai_cancel')).toHaveLength(1);
    expect($('.panel .body')?.textContent).toContain('Generation cancelled');
    expect($('.panel .markdown')).toBeNull();
    expect(button('accept')?.disabled).toBe(true);

    click(button('regenerate'));
    await settle();
    // The cancelled job's end arrives first and is absorbed by its ticket.
    chunk('late');
    done();
    flushSync();
    expect($('.panel')?.dataset.status).toBe('loading');
    chunk('fresh');
    done();
    flushSync();
    expect($('.panel .markdown')?.textContent).toBe('fresh');
    expect(button('accept')?.disabled).toBe(false);
  });

  it('saves critical notes as a critique, and shows a failed save', async () => {
    script({ create_critique: fail('no') });
    click(cardButton(1, 'Critical Notes'));
    await settle();
    expect(button('accept')).toBeNull();
    chunk('Notes.');
    flushSync();
    expect(button('save')?.disabled).toBe(true);
    done();
    flushSync();
    click(button('save'));
    await settle();
    expect(button('save')?.textContent).toContain('✕ Save Failed');
    script();
    click(button('regenerate'));
    await settle();
    chunk('Better notes.');
    done();
    flushSync();
    click(button('save'));
    await settle();
    expect(backend.argsOf('create_critique')).toEqual([
      { novelId: 1, chapterId: 10, paraId: 1, ctype: 'para_critique', text: 'Better notes.', label: '' },
    ]);
    expect(button('save')?.textContent).toContain('✓ Saved');
    expect(button('save')?.disabled).toBe(true);
  });

  it('names a text too long for the model in both languages and keeps the generic text for other failures', async () => {
    const aiError = (code: string) => dispatchEvent('ai-error', JSON.stringify(code));
    click(cardButton(1, 'Rephrase'));
    await settle();
    aiError('prompt_too_long');
    flushSync();
    expect($('.panel .error')?.textContent).toBe('The text is too long for the model; shorten it or choose fewer paragraphs');
    i18n.language = 'ar';
    flushSync();
    expect($('.panel .error')?.textContent).toBe('النص أطول مما يتّسع له النموذج؛ اختصره أو اختر فقرات أقل');
    i18n.language = 'en';
    for (const [code, text] of [
      ['not_ready', 'Model not ready yet, try again'],
      ['decode_failed', 'Could not connect to the model'],
      ['ensure_sys_failed', 'Could not connect to the model'],
      ['no_such_code', 'Could not connect to the model'],
    ]) {
      click(button('regenerate'));
      await settle();
      expect($('.panel .error')).toBeNull();
      aiError(code);
      flushSync();
      expect($('.panel .error')?.textContent, code).toBe(text);
    }
  });

  it('closing the panel while the answer streams cancels it', async () => {
    click(cardButton(1, 'Rephrase'));
    await settle();
    chunk('x');
    await unmount(component!);
    component = null;
    await settle();
    expect(backend.argsOf('ai_cancel')).toHaveLength(1);
  });

  it('Escape closes the panel while the answer streams, wherever the focus fell, and cancels it', async () => {
    click(cardButton(1, 'Rephrase'));
    await settle();
    chunk('x');
    // The focused control went away: the key arrives at the page's body.
    (document.activeElement as HTMLElement | null)?.blur();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect($('.panel')).toBeNull();
    expect(backend.argsOf('ai_cancel')).toHaveLength(1);
  });
});

describe('the opening-paragraph buttons', () => {
  it('ask for novel data in chapter 1 and send suggest_first without further keys', async () => {
    await unmount(component!);
    paragraphStore.paragraphs = [];
    component = mount(ParagraphEditor, { target });
    flushSync();
    const opening = () => [...document.querySelectorAll<HTMLButtonElement>('.new-card button')].find((b) => b.textContent?.includes('opening'))!;
    expect(opening().disabled).toBe(true);
    expect(opening().title).toBe(i18n.t('np_noNovelData'));
    dataPrime.hasData = true;
    flushSync();
    click(opening());
    await settle();
    expect(backend.argsOf('ai_infer')[0].request).toEqual({ action: 'suggest_first', novel_id: 1, novel_name: 'Nights', lang: 'en' });
    expect($('.panel .head')?.textContent).toContain(i18n.t('suggestFirstTitle'));
  });
});
