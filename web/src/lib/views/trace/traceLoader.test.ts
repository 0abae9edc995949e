import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fail, fakeBackend, ok } from '../../../test/fakeBackend';
import { traceCache } from '$lib/stores/analysis.svelte';
import { chapterStore } from '$lib/stores/chapters.svelte';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';
import { TraceLoader } from './traceLoader.svelte';

const style = [{ chapter_id: 11, chapter_number: 1, title: 'One', mutakallim: 50, ghaib: 50, mukhatab: 0, total_markers: 4, paragraphs: [] }];
const pacing = [{ chapter_id: 11, chapter_number: 1, title: 'One', avg: 6, paragraphs: [{ para_number: 1, avg_sentence_len: 6 }] }];
const paraLang = [{ chapter_id: 11, chapter_number: 1, title: 'One', paragraphs: [] }];

beforeEach(() => {
  for (const id of [1, 2]) traceCache.clearNovel(id);
});

describe('TraceLoader', () => {
  it('fetches the style rows first, then pacing and paragraph language, and only what the cache lacks', async () => {
    let releaseStyle: () => void = () => {};
    const backend = fakeBackend({
      get_novel_style: () => new Promise((resolve) => (releaseStyle = () => resolve(ok(style)))),
      get_novel_pacing: ok(pacing),
      get_paragraphs_language: ok(paraLang),
    });
    const loader = new TraceLoader();
    const loading = loader.load(1);
    await Promise.resolve();
    expect(backend.calls.map((call) => call.cmd)).toEqual(['get_novel_style']);
    expect(loader.busy.style).toBe(true);
    expect(loader.waiting('pacing', 1)).toBe(true); // about to be fetched
    releaseStyle();
    await loading;
    expect(backend.calls.map((call) => call.cmd)).toEqual(['get_novel_style', 'get_novel_pacing', 'get_paragraphs_language']);
    expect(backend.argsOf('get_novel_pacing')).toEqual([{ novelId: 1 }]);
    expect(traceCache.style.get(1)).toEqual(style);
    expect(traceCache.paraLang.get(1)).toEqual(paraLang);
    expect(loader.waiting('deviation', 1)).toBe(false);

    await loader.load(1);
    expect(backend.calls).toHaveLength(3);
  });

  it('keeps no rows for a rejected call and keeps the rows of an answer that carries them', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend({ get_novel_style: fail('locked'), get_novel_pacing: { success: false, data: pacing, error: 'partial' } });
    const loader = new TraceLoader();
    await loader.load(2);
    expect(traceCache.style.has(2)).toBe(false);
    expect(traceCache.pacing.get(2)).toEqual(pacing);
    expect(traceCache.paraLang.has(2)).toBe(false);
    expect(loader.waiting('diversity', 2)).toBe(false);
    expect(loader.busy).toEqual({ style: false, pacing: false, paraLang: false });
    log.mockRestore();
  });

  it('is stale after a paragraph edit until the refresh fetches all three sets again', async () => {
    const backend = fakeBackend({
      get_novel_style: ok(style),
      get_novel_pacing: ok(pacing),
      get_paragraphs_language: ok(paraLang),
      update_paragraph: ok(null),
    });
    const loader = new TraceLoader();
    await loader.load(1);
    expect(loader.stale).toBe(false);

    chapterStore.chapters = [];
    paragraphStore.paragraphs = [];
    await paragraphStore.updateParagraph(5, 'new text');
    expect(loader.stale).toBe(true);

    const refreshing = loader.refresh(1);
    expect(loader.refreshing).toBe(true);
    expect(traceCache.style.has(1)).toBe(false);
    await refreshing;
    expect(loader.refreshing).toBe(false);
    expect(loader.stale).toBe(false);
    expect(traceCache.pacing.get(1)).toEqual(pacing);
    expect(backend.calls.map((call) => call.cmd).slice(-3).sort()).toEqual(['get_novel_pacing', 'get_novel_style', 'get_paragraphs_language']);
  });

  it('keeps the newest rows when answers cross, and waits for the novel shown', async () => {
    const held: Record<string, (rows: unknown) => void> = {};
    let styleRound = 0;
    fakeBackend({
      get_novel_style: (args) => new Promise((resolve) => (held[`style ${args.novelId} ${++styleRound}`] = (rows) => resolve(ok(rows)))),
      get_novel_pacing: ok(pacing),
      get_paragraphs_language: ok(paraLang),
    });
    const settle = async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    };
    const loader = new TraceLoader();
    const first = loader.load(1);
    const second = loader.load(2);
    await settle();
    held['style 1 1']([{ ...style[0], title: 'Old' }]);
    await first;
    expect(loader.waiting('style', 2)).toBe(true);
    expect(loader.loading).toBe(true);
    held['style 2 2'](style);
    await second;
    expect(loader.loading).toBe(false);

    // A refresh of novel 1 while an earlier fetch of it is still out: the refresh's rows stay.
    traceCache.clearNovel(1);
    const early = new TraceLoader().load(1);
    const refreshing = loader.refresh(1);
    await settle();
    held['style 1 4'](style);
    await refreshing;
    held['style 1 3']([{ ...style[0], title: 'Stale' }]);
    await early;
    expect(traceCache.style.get(1)).toEqual(style);
  });
});
