import { beforeEach, describe, expect, it } from 'vitest';
import type { Chapter } from '$lib/api';
import { CritiqueRunStore, newBatch } from '$lib/stores/critiqueRun.svelte';
import { CLOSE_REQUEST_FUNCTION, ui } from '$lib/stores/ui.svelte';
import { CritiquePageState, critiquePage, type StartConditions } from './page.svelte';

const chapter = (id: number, paragraphs: number): Chapter => ({
  id,
  novel_id: 1,
  chapter_number: id,
  title: null,
  created_at: '',
  last_edited: '',
  paragraph_count: paragraphs,
  word_count: 0,
});

const ready = (chapters: Chapter[], extra: Partial<StartConditions> = {}): StartConditions => ({
  modelReady: true,
  novelOpen: true,
  chapters,
  dataReady: true,
  ...extra,
});

let run: CritiqueRunStore;
let page: CritiquePageState;
beforeEach(() => {
  run = new CritiqueRunStore();
  page = new CritiquePageState(run);
  page.openNovel(1);
});

describe('CritiquePageState', () => {
  it('enables the start by level', () => {
    // novel level: 2 chapters and 24 paragraphs
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 11)]))).toBe(false);
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 12)]))).toBe(true);
    expect(page.canStart(ready([chapter(1, 30)]))).toBe(false);
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 12)], { modelReady: false }))).toBe(false);
    page.criterion = 'custom';
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 12)]))).toBe(false);
    page.customName = 'Mine';
    page.customDesc = 'what to look for';
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 12)]))).toBe(true);
    run.running = true;
    expect(page.canStart(ready([chapter(1, 12), chapter(2, 12)]))).toBe(false);
    run.running = false;

    // chapter level: a chosen chapter of at least 3 paragraphs
    page.switchLevel('chapter');
    expect(page.canStart(ready([chapter(1, 3)]))).toBe(false);
    page.chapterId = 1;
    expect(page.canStart(ready([chapter(1, 2)]))).toBe(false);
    expect(page.canStart(ready([chapter(1, 3)]))).toBe(true);

    // data level: primed data; "repr" needs 3 paragraphs in the novel
    page.switchLevel('data');
    expect(page.canStart(ready([chapter(1, 0)]))).toBe(true);
    expect(page.canStart(ready([chapter(1, 0)], { dataReady: false }))).toBe(false);
    page.dataMode = 'repr';
    expect(page.canStart(ready([chapter(1, 1), chapter(2, 1)]))).toBe(false);
    expect(page.canStart(ready([chapter(1, 2), chapter(2, 1)]))).toBe(true);
  });

  it('keeps each level its own run; refuses to switch while running or regenerating; another novel starts afresh', () => {
    run.addBatch(newBatch({ kind: 'final', label: 'novel run', status: 'done' }));
    expect(page.switchLevel('chapter')).toBe(true);
    expect(run.batches).toHaveLength(0);
    run.addBatch(newBatch({ kind: 'note', label: 'chapter run', status: 'done' }));
    expect(page.switchLevel('novel')).toBe(true);
    expect(run.batches.map((b) => b.label)).toEqual(['novel run']);

    run.running = true;
    expect(page.switchLevel('chapter')).toBe(false);
    run.running = false;
    run.batches[0].regenning = true;
    expect(page.switchLevel('chapter')).toBe(false);
    run.batches[0].regenning = false;
    expect(page.switchLevel('chapter')).toBe(true);
    expect(run.batches.map((b) => b.label)).toEqual(['chapter run']);

    page.chapterId = 4;
    page.openNovel(2);
    expect([run.novelId, run.batches.length, page.chapterId]).toEqual([2, 0, null]);
    expect(page.switchLevel('novel')).toBe(true);
    expect(run.batches).toHaveLength(0);
  });

  it("a custom criterion typed and not sent holds the window's close; sent, it no longer does", async () => {
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    const asks = async () => {
      const answer = requestClose();
      const asked = ui.pendingLeave !== null;
      ui.cancelLeave();
      await answer;
      return asked;
    };
    expect(await asks()).toBe(false);
    critiquePage.customDesc = 'does every arc close?';
    expect(await asks()).toBe(true);
    critiquePage.customName = 'Arcs';
    critiquePage.criterion = 'custom';
    critiquePage.started();
    expect(await asks()).toBe(false);
    critiquePage.customName = 'Arcs, closed';
    expect(await asks()).toBe(true);
    critiquePage.customName = '';
    critiquePage.customDesc = ' ';
    expect(await asks()).toBe(false);
  });
});
