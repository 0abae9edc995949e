import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend, ok } from '../../../test/fakeBackend';
import { dispatchEvent } from '$lib/api/bridge';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { aiTickets } from '$lib/stores/aiTickets';
import { traceCache } from '$lib/stores/analysis.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import TracePage from './TracePage.svelte';

const style = [{ chapter_id: 11, chapter_number: 1, title: 'One', mutakallim: 62.5, ghaib: 37.5, mukhatab: 0, total_markers: 8, paragraphs: [] }];
const pacing = [
  { chapter_id: 11, chapter_number: 1, title: 'One', avg: 10, paragraphs: [{ para_number: 1, avg_sentence_len: 4 }, { para_number: 2, avg_sentence_len: 16 }] },
];

let target: HTMLElement;
let page: ReturnType<typeof mount> | null = null;
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
const all = (selector: string) => [...target.querySelectorAll(selector)].map((e) => e.textContent!.trim());
const click = (selector: string, text?: string) => {
  const hit = [...target.querySelectorAll<HTMLElement>(selector)].find((e) => text === undefined || e.textContent!.includes(text));
  hit!.click();
  flushSync();
};

beforeEach(() => {
  target = document.createElement('div');
  document.body.append(target);
  traceCache.clearNovel(1);
  novelStore.novels = [{ id: 1, title: 'N', type: 'user', language: 'ar', created_at: '', last_edited: '', chapter_count: null, word_count: null }];
  novelStore.currentNovelId = 1;
});

afterEach(async () => {
  if (page) await unmount(page);
  page = null;
  document.body.innerHTML = '';
  await settle();
  while (aiTickets.tickets.length > 0) dispatchEvent('ai-done', 'null');
});

describe('TracePage', () => {
  it('shows the styles first in Arabic, right to left, waiting while the rows come', async () => {
    i18n.language = 'ar';
    let release: () => void = () => {};
    fakeBackend({
      get_novel_style: () => new Promise((resolve) => (release = () => resolve(ok(style)))),
      get_novel_pacing: ok(pacing),
      get_paragraphs_language: ok([]),
    });
    page = mount(TracePage, { target });
    await settle();
    expect(target.querySelector('.trace')!.getAttribute('dir')).toBe('rtl');
    expect(all('.page-bar .tab')).toEqual(['الأساليب', 'الإيقاع', 'التنوع', 'التمركز', 'الانحراف']);
    expect(all('.state')).toEqual(['جارٍ التحليل...']);
    release();
    await settle();
    expect(all('.legend .entry')).toEqual(['المتكلم', 'الغائب', 'المخاطب']);
    expect(all('.card .title')).toEqual(['الفصل 1 — One']);
    expect(all('.card .markers')).toEqual(['8 إشارات']);
    expect(all('.card .pct')).toEqual(['62.5%', '37.5%', '0%']);
    expect(target.querySelector<HTMLElement>('[data-person=mutakallim] .fill')!.style.width).toBe('62.5%');

    // The paragraph-language rows came back empty: those tabs have nothing to show.
    click('.tab', 'التنوع');
    expect(all('.state')).toEqual(['لا توجد فقرات']);
  });

  it('opens the detail panel of a chapter, copies it, and marks the refresh red after an edit', async () => {
    i18n.language = 'en';
    const backend = fakeBackend({ get_novel_style: ok(style), get_novel_pacing: ok(pacing), get_paragraphs_language: ok([]) });
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    page = mount(TracePage, { target });
    await settle();
    click('.tab', 'Pacing');
    expect(all('.card .summary')).toEqual(['Avg sentence length: 10 words']);
    expect([...target.querySelectorAll<HTMLElement>('.bar')].map((bar) => bar.style.height)).toEqual(['18px', '72px']);

    click('.card .title');
    await settle();
    const drawer = document.querySelector('.drawer')!;
    expect(drawer.classList.contains('left')).toBe(false);
    expect([...drawer.querySelectorAll('.row .sub')].map((e) => e.textContent)).toEqual(['Rapid', 'Slow']);
    expect([...drawer.querySelectorAll('.levels')].map((e) => e.textContent)).toEqual(['Levels:']);
    expect(drawer.querySelector('.footnote')).toBeNull();
    drawer.querySelector<HTMLElement>('.copy')!.click();
    await settle();
    expect(writeText).toHaveBeenCalledWith('Avg. Sentence Length (words) — Chapter 1 — One\nPara 1: 4 — Rapid\nPara 2: 16 — Slow');
    expect(drawer.querySelector('.copy')!.textContent).toBe('✓');

    const refresh = target.querySelector('.refresh')!;
    expect(refresh.classList.contains('stale')).toBe(false);
    traceCache.markDirty();
    flushSync();
    expect(refresh.classList.contains('stale')).toBe(true);
    click('.refresh');
    expect(refresh.textContent).toBe('...');
    await settle();
    expect(refresh.classList.contains('stale')).toBe(false);
    expect(refresh.textContent).toBe('↺ Refresh');
    expect(backend.calls.filter((call) => call.cmd === 'get_novel_style')).toHaveLength(2);
  });

  it('asks the model about the summary of the tab on show and saves the answer as a trace critique', async () => {
    i18n.language = 'ar';
    aiStatus.aiModelReady = false;
    const backend = fakeBackend({
      get_novel_style: ok(style),
      get_novel_pacing: ok(pacing),
      get_paragraphs_language: ok([]),
      'plugin:event|listen': (args) => args.handler,
      ai_infer: null,
      ai_cancel: null,
      create_critique: ok({ id: 5 }),
    });
    page = mount(TracePage, { target });
    await settle();
    click('.tab', 'الإيقاع');
    const opinion = target.querySelector<HTMLButtonElement>('.opinion')!;
    expect(opinion.textContent).toBe('رأي النموذج');
    expect(opinion.disabled).toBe(true); // no model
    aiStatus.aiModelReady = true;
    flushSync();
    expect(opinion.disabled).toBe(false);
    traceCache.markDirty();
    flushSync();
    expect(opinion.disabled).toBe(true); // rows out of date
    click('.refresh');
    await settle();
    click('.tab', 'التنوع');
    expect(opinion.disabled).toBe(true); // nothing to say
    click('.tab', 'الإيقاع');
    expect(opinion.disabled).toBe(false);

    opinion.click();
    await settle();
    expect(backend.argsOf('ai_infer')).toEqual([
      {
        request: {
          action: 'trace_opinion',
          stats: 'متوسط طول الجملة لكل فصل:\n1- One: 10 (متوسط)',
          novel_id: 1,
          novel_name: 'N',
          indicator: 'pacing',
          lang: 'ar',
        },
      },
    ]);
    expect(document.querySelector('.panel .head')!.textContent).toContain('الإيقاع');
    dispatchEvent('ai-chunk', JSON.stringify('الإيقاع متوازن.'));
    dispatchEvent('ai-done', 'null');
    flushSync();
    document.querySelector<HTMLElement>('.panel [data-role=save]')!.click();
    await settle();
    expect(backend.argsOf('create_critique')).toEqual([
      { novelId: 1, chapterId: null, paraId: null, ctype: 'trace_critique', text: 'الإيقاع متوازن.', label: 'الإيقاع' },
    ]);
  });
});
