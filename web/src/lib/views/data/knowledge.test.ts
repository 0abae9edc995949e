import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fail, fakeBackend, ok, type Script } from '../../../test/fakeBackend';
import { i18n } from '$lib/i18n/i18n.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import type { KnowledgeEntry } from '$lib/api';
import KnowledgeTable from './KnowledgeTable.svelte';
import { KnowledgeTableState } from './knowledge.svelte';

const entry = (id: number, section: string, title: string, content = 'one two three'): KnowledgeEntry => ({
  id,
  novel_id: 1,
  section,
  title,
  content,
  lang: 'ar',
  created_at: '2024-01-01 00:00:00',
});
const words = (count: number) => Array.from({ length: count }, (_, i) => `w${i}`).join(' ');
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A backend whose data commands succeed; the state files and the priming check are recorded.
const backendWith = (entries: KnowledgeEntry[], extra: Script = {}) =>
  fakeBackend({
    get_knowledge_list: ok(entries),
    create_knowledge_entry: ok(entry(9, 'شخصيات', 'x')),
    update_knowledge_entry: ok(true),
    delete_knowledge_entry: ok(true),
    invalidate_data_kv: null,
    data_kv_exists: false,
    ...extra,
  });

beforeEach(() => {
  i18n.language = 'ar';
});

describe('KnowledgeTableState', () => {
  it.each([
    [2, 'under', false],
    [3, 'normal', true],
    [150, 'normal', true],
    [151, 'over', false],
  ])('content of %i words: counter %s, save allowed %s', async (count, level, allowed) => {
    const backend = backendWith([]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openAdd();
    table.title = 'Name';
    table.content = words(count);
    expect(table.counterLevel).toBe(level);
    expect(table.canSave).toBe(allowed);
    await table.save();
    expect(backend.argsOf('create_knowledge_entry')).toHaveLength(allowed ? 1 : 0);
  });

  it('counts blank content as normal and refuses a blank title', async () => {
    backendWith([]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openAdd();
    expect(table.counterLevel).toBe('normal');
    table.content = words(5);
    table.title = '   ';
    expect(table.canSave).toBe(false);
  });

  it('sorts by a header ascending, descending, then in the backend order', async () => {
    backendWith([entry(1, 'أحداث', 'ب'), entry(2, 'شخصيات', 'ج'), entry(3, 'أماكن', 'أ')]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    const titles = () => table.shown.map((e) => e.title);
    table.toggleSort('title');
    expect(titles()).toEqual(['أ', 'ب', 'ج']);
    table.toggleSort('title');
    expect(titles()).toEqual(['ج', 'ب', 'أ']);
    table.toggleSort('title');
    expect(titles()).toEqual(['ب', 'ج', 'أ']);
    expect(table.sortColumn).toBeNull();
    // Sections sort by their shown names: English names in the English interface.
    i18n.language = 'en';
    table.toggleSort('section');
    expect(table.shown.map((e) => e.id)).toEqual([2, 1, 3]); // Characters, Events, Places
  });

  it('sends nothing when an edited entry is saved unchanged', async () => {
    const backend = backendWith([entry(1, 'أحداث', 'Fall', 'the leaves fall down')]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openEdit(table.entries[0]);
    await table.save();
    expect(table.formOpen).toBe(false);
    expect(backend.calls.map((call) => call.cmd)).toEqual(['get_knowledge_list']);
  });

  it('invalidates the data state and reloads after an add, an edit and a delete', async () => {
    const backend = backendWith([entry(1, 'أحداث', 'Fall', 'the leaves fall down')]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openAdd();
    table.title = 'New';
    table.content = 'a b c';
    await table.save();
    table.openEdit(table.entries[0]);
    table.content = 'the leaves fall slowly';
    await table.save();
    table.confirmDeleteId = 1;
    await table.remove(1);
    expect(backend.calls.map((call) => call.cmd)).toEqual([
      'get_knowledge_list',
      'create_knowledge_entry', 'invalidate_data_kv', 'data_kv_exists', 'get_knowledge_list', 'get_knowledge_list',
      'update_knowledge_entry', 'invalidate_data_kv', 'data_kv_exists', 'get_knowledge_list', 'get_knowledge_list',
      'delete_knowledge_entry', 'invalidate_data_kv', 'data_kv_exists', 'get_knowledge_list', 'get_knowledge_list',
    ]);
    expect(backend.argsOf('create_knowledge_entry')).toEqual([
      { novelId: 1, title: 'New', section: 'شخصيات', content: 'a b c', lang: 'ar' },
    ]);
    expect(backend.argsOf('update_knowledge_entry')).toEqual([
      { entryId: 1, title: 'Fall', section: 'أحداث', content: 'the leaves fall slowly' },
    ]);
    expect(backend.argsOf('invalidate_data_kv')).toEqual([{ novelId: 1 }, { novelId: 1 }, { novelId: 1 }]);
    expect(table.confirmDeleteId).toBeNull();
  });

  it('keeps the form open when a save fails, and shows fetchError when loading fails', async () => {
    const backend = backendWith([], { create_knowledge_entry: fail('no') });
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openAdd();
    table.title = 'T';
    table.content = 'a b c';
    await table.save();
    expect(table.formOpen).toBe(true);
    expect(backend.argsOf('invalidate_data_kv')).toEqual([]);

    backendWith([], { get_knowledge_list: fail('db') });
    await table.load(1);
    expect(table.failed).toBe(true);
  });

  it('pages by 50 with the filter as typed', async () => {
    const page = Array.from({ length: 50 }, (_, i) => entry(i + 1, 'أحداث', `t${i}`));
    const backend = backendWith([], { get_knowledge_list: (args) => ok(args.offset === 0 ? page : [entry(99, '', 'last')]) });
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    await table.search(' Fall ');
    expect(table.hasMore).toBe(true);
    await table.loadMore();
    expect(backend.argsOf('get_knowledge_list').slice(1)).toEqual([
      { novelId: 1, q: ' Fall ', limit: 50, offset: 0 },
      { novelId: 1, q: ' Fall ', limit: 50, offset: 50 },
    ]);
    expect(table.entries).toHaveLength(51);
    expect(table.hasMore).toBe(false);
  });
});

describe('KnowledgeTable', () => {
  let target: HTMLElement;
  let view: ReturnType<typeof mount> | null = null;

  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
    novelStore.novels = [{ id: 1, title: 'Dawn' } as never];
    novelStore.currentNovelId = 1;
  });
  afterEach(() => {
    if (view) void unmount(view);
    view = null;
    target.remove();
  });

  it.each(['ar', 'en'])('shows imported sections as stored, in grey; the form preselects the one a name is the English of (%s)', async (lang) => {
    i18n.language = lang;
    backendWith([entry(1, 'Characters', 'Prince'), entry(2, 'أحداث', 'Fall'), entry(3, 'Villains', 'Mayor')]);
    view = mount(KnowledgeTable, { target });
    await settle();
    flushSync();
    const tags = [...target.querySelectorAll<HTMLElement>('.tag')];
    expect(tags.map((tag) => tag.textContent)).toEqual(['Characters', lang === 'ar' ? 'أحداث' : 'Events', 'Villains']);
    expect(tags.map((tag) => tag.style.background)).toEqual(['rgb(229, 231, 235)', 'rgb(255, 214, 165)', 'rgb(229, 231, 235)']);

    const open = (row: number) => {
      target.querySelectorAll<HTMLElement>('tbody tr')[row].click();
      flushSync();
      const chosen = target.querySelector<HTMLInputElement>('input[type=radio]:checked')!;
      return { value: chosen.value, label: chosen.closest('label')!.textContent!.trim(), offered: target.querySelectorAll('input[type=radio]').length };
    };
    // "Characters" is the English name of شخصيات: chosen among the 16, nothing added.
    expect(open(0)).toEqual({ value: 'شخصيات', label: lang === 'ar' ? 'شخصيات' : 'Characters', offered: 16 });
    target.querySelector<HTMLElement>('.drawer .btn-std:not(.primary)')!.click();
    flushSync();
    expect(target.querySelector('[role=alertdialog]')).toBeNull();
    // A name of none of the 16 is a further choice, as stored, in grey.
    expect(open(2)).toEqual({ value: 'Villains', label: 'Villains', offered: 17 });
    const other = target.querySelector<HTMLElement>('.choice.other .tag')!;
    expect(other.style.background).toBe('rgb(229, 231, 235)');
  });

  it('an edit files an English name under its section, keeps any other name, and sends nothing unchanged', async () => {
    const backend = backendWith([entry(1, 'Events', 'Flight', 'the swallow stays behind'), entry(2, 'Villains', 'Mayor', 'he judges the statue')]);
    const table = new KnowledgeTableState();
    await table.openNovel(1);
    table.openEdit(table.entries[0]);
    expect([table.section, table.otherSection, table.unsaved]).toEqual(['أحداث', null, false]);
    await table.save();
    expect(backend.argsOf('update_knowledge_entry')).toEqual([]);
    table.openEdit(table.entries[0]);
    table.content += ' for the prince';
    expect(table.unsaved).toBe(true);
    await table.save();
    table.openEdit(table.entries[1]);
    expect([table.section, table.otherSection]).toEqual(['Villains', 'Villains']);
    table.content += ' by its shine';
    await table.save();
    expect(backend.argsOf('update_knowledge_entry').map((args) => args.section)).toEqual(['أحداث', 'Villains']);
  });

  it('header clicks show the sort arrows', async () => {
    backendWith([entry(1, 'أحداث', 'b'), entry(2, 'أحداث', 'a')]);
    view = mount(KnowledgeTable, { target });
    await settle();
    flushSync();
    const header = target.querySelector<HTMLElement>('th.title')!;
    const texts: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      header.click();
      flushSync();
      texts.push(header.textContent!.slice(-2));
    }
    expect(texts).toEqual([' ↑', ' ↓', i18n.t('knowledgeTitleField').slice(-2)]);
  });
});
