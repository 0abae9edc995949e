import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend, ok, fail } from '../../../test/fakeBackend';
import type { CritiqueForReview } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { ui } from '$lib/stores/ui.svelte';
import SearchPage from '../search/SearchPage.svelte';
import { criterionText, scopeText, statementOf, statementText } from './rows';
import { ReviewTableState } from './review.svelte';

const critique = (id: number, fields: Partial<CritiqueForReview> = {}): CritiqueForReview => ({
  id,
  ctype: 'novel_critique',
  chapter_id: null,
  para_id: null,
  label: 'Time and Place',
  text: `critique ${id}`,
  skipped: 0,
  created_at: '2026-01-01 00:00:00',
  chapter_title: null,
  chapter_number: null,
  paragraph_number: null,
  ...fields,
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  i18n.language = 'en';
  novelStore.novels = [{ id: 1, title: 'Dawn' } as never];
  novelStore.currentNovelId = 1;
});

describe('review rows', () => {
  it('derives scope, criterion and statement', () => {
    const cases: [Partial<CritiqueForReview>, string, string, string][] = [
      [{ ctype: 'para_critique', para_id: 5, chapter_title: ' Dawn ', paragraph_number: 4 }, 'Paragraph', 'Direct', 'Dawn — Paragraph 4'],
      [{ ctype: 'novel_critique', para_id: 5, chapter_id: 2, chapter_number: 3 }, 'Novel', 'Time and Place', 'Chapter 3 — Paragraph'],
      [{ ctype: 'novel_critique', chapter_id: 2, chapter_number: 3 }, 'Novel', 'Time and Place', 'Chapter 3 — Condensation'],
      [{ ctype: 'chapter_critique', chapter_id: 2, chapter_title: 'Storm' }, 'Chapter', 'Time and Place', 'Storm — Final evaluation'],
      [{ ctype: 'novel_critique' }, 'Novel', 'Time and Place', 'The novel — Final evaluation'],
      [{ ctype: 'data_critique', label: '' }, 'Novel', '—', 'Novel data'],
      [{ ctype: 'trace_critique', label: 'Pacing' }, 'Novel', 'Pacing', 'Average sentence length (pacing)'],
      [{ ctype: 'trace_critique', label: 'Mood' }, 'Novel', 'Mood', 'Mood'],
      [{ ctype: 'odd', label: 'x'.repeat(33) }, 'Paragraph', `${'x'.repeat(32)}…`, 'The novel — Final evaluation'],
      [{ ctype: 'odd', label: 'x'.repeat(32) }, 'Paragraph', 'x'.repeat(32), 'The novel — Final evaluation'],
    ];
    for (const [fields, scope, criterion, statement] of cases) {
      const row = critique(1, fields);
      expect([scopeText(row, 'en'), criterionText(row, 'en'), statementText(statementOf(row, 'en'))], JSON.stringify(fields)).toEqual([
        scope,
        criterion,
        statement,
      ]);
    }
    const arabic: [Partial<CritiqueForReview>, string][] = [
      [{ ctype: 'para_critique', para_id: 5, chapter_title: 'Dawn', paragraph_number: 2 }, 'Dawn — فقرة 2'],
      [{ ctype: 'novel_critique', chapter_id: 2, chapter_number: 2 }, 'الفصل 2 — استخلاص'],
      [{ ctype: 'novel_critique' }, 'الرواية — تقييم نهائي'],
      [{ ctype: 'data_critique' }, 'بيانات الرواية'],
    ];
    for (const [fields, statement] of arabic) expect(statementText(statementOf(critique(1, fields), 'ar')), statement).toBe(statement);
    expect(statementOf(critique(1, { chapter_id: 2, chapter_number: 1 }), 'en').tag).toBe('condense');
    expect(statementOf(critique(1, { ctype: 'chapter_critique', chapter_id: 2 }), 'ar')).toEqual({ text: 'الفصل', rest: ' — ', tag: 'final', tagText: 'تقييم نهائي' });
    expect(statementText(statementOf(critique(1, { ctype: 'trace_critique', label: 'الإيقاع' }), 'ar'))).toBe('متوسط طول الجملة (الإيقاع)');
  });
});

describe('ReviewTableState', () => {
  it('pages by 50: a full page asks once more, an empty page ends the paging', async () => {
    const backend = fakeBackend({
      list_critiques_for_review: (args) => ok(args.offset === 0 ? Array.from({ length: 50 }, (_, i) => critique(i + 1)) : []),
    });
    const table = new ReviewTableState();
    await table.openNovel(1);
    await table.loadMore();
    await table.loadMore();
    expect(backend.argsOf('list_critiques_for_review')).toEqual([
      { novelId: 1, q: '', limit: 50, offset: 0 },
      { novelId: 1, q: '', limit: 50, offset: 50 },
    ]);
    expect(table.rows).toHaveLength(50);
    expect(table.hasMore).toBe(false);
  });

  it('sorts the loaded rows without asking the backend, cycling up, down and unsorted', async () => {
    const backend = fakeBackend({
      list_critiques_for_review: ok([critique(1, { label: 'b' }), critique(2, { label: 'c' }), critique(3, { label: 'a', ctype: 'chapter_critique' })]),
    });
    const table = new ReviewTableState();
    await table.openNovel(1);
    const ids = () => table.shown.map((row) => row.id);
    table.toggleSort('criterion');
    expect(ids()).toEqual([3, 1, 2]);
    table.toggleSort('criterion');
    expect(ids()).toEqual([2, 1, 3]);
    table.toggleSort('criterion');
    expect(ids()).toEqual([1, 2, 3]);
    table.toggleSort('scope');
    expect([table.sortColumn, table.sortDirection, ids()[0]]).toEqual(['scope', 'asc', 3]);
    expect(backend.calls).toHaveLength(1);
  });

  it('skips and reopens a row, fails quietly, and a failed load shows the failure', async () => {
    let answer = ok(true) as object;
    const backend = fakeBackend({ list_critiques_for_review: ok([critique(1)]), set_critique_skipped: () => answer });
    const table = new ReviewTableState();
    await table.openNovel(1);
    await table.toggleSkipped(table.rows[0]);
    await table.toggleSkipped(table.rows[0]);
    expect(backend.argsOf('set_critique_skipped')).toEqual([
      { critiqueId: 1, skipped: true },
      { critiqueId: 1, skipped: false },
    ]);
    answer = fail(null);
    await table.toggleSkipped(table.rows[0]);
    expect(table.rows[0].skipped).toBe(0);

    fakeBackend({ list_critiques_for_review: fail('x') });
    await table.search('q');
    expect(table.failed).toBe(true);
  });
});

describe('the critique tab of the search page', () => {
  let target: HTMLElement;
  let page: ReturnType<typeof mount> | null = null;
  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
    ui.searchTab = 'critique';
  });
  afterEach(() => {
    if (page) void unmount(page);
    page = null;
    target.remove();
    document.querySelectorAll('.drawer').forEach((drawer) => drawer.remove());
  });

  it('filters through the search field, opens a row in the side panel and closes it when that row is deleted', async () => {
    let rows = [critique(1, { text: '<b>bold</b> claim', ctype: 'chapter_critique', chapter_id: 2, chapter_title: 'Storm' }), critique(2)];
    const backend = fakeBackend({
      list_critiques_for_review: () => ok(rows),
      delete_critique: (args) => {
        rows = rows.filter((row) => row.id !== args.critiqueId);
        return ok(true);
      },
    });
    page = mount(SearchPage, { target });
    await settle();
    flushSync();
    expect(target.querySelectorAll('[data-critique-id]')).toHaveLength(2);
    expect(target.querySelector('.query')!.getAttribute('placeholder')).toBe(i18n.t('reviewsSearch'));

    const field = target.querySelector<HTMLInputElement>('.query')!;
    field.value = 'claim';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(backend.argsOf('list_critiques_for_review').at(-1)).toEqual({ novelId: 1, q: 'claim', limit: 50, offset: 0 });

    target.querySelector<HTMLElement>('[data-critique-id="1"] .statement')!.click();
    flushSync();
    const panel = document.querySelector('[data-critique-panel="1"]')!;
    expect(panel.querySelector('.panel-text')!.textContent).toBe('<b>bold</b> claim');
    expect(panel.querySelector('b')).toBeNull();

    target.querySelector<HTMLElement>('[data-critique-id="1"] .delete')!.click();
    flushSync();
    target.querySelector<HTMLElement>('[data-critique-id="1"] .confirm')!.click();
    await settle();
    flushSync();
    expect(backend.argsOf('delete_critique')).toEqual([{ critiqueId: 1 }]);
    // The panel slides out.
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(document.querySelector('[data-critique-panel]')).toBeNull();
    expect(target.querySelectorAll('[data-critique-id]')).toHaveLength(1);
  });
});
