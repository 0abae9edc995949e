import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ImportCloseDialog from '$lib/shell/ImportCloseDialog.svelte';
import { fail, fakeBackend, ok, type Script } from '../../../test/fakeBackend';
import { i18n, type TextKey } from '$lib/i18n/i18n.svelte';
import { importActivity } from '$lib/stores/imports.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { CLOSE_REQUEST_FUNCTION } from '$lib/stores/ui.svelte';
import { demoPresent, Importer } from './importer.svelte';

describe('Importer', () => {
  const chosen = (name: string, encoding: string | null = 'utf-8', length = 12) => ({ name, encoding, length });
  const imported = { novel_id: 5, novel_title: 'T', chapter_count: 1, paragraph_count: 2, skipped: 0 };
  const base: Script = {
    get_novels: ok([{ id: 5, title: 'T', type: 'import', language: 'ar' }]),
    invalidate_data_kv: null,
    data_kv_exists: false,
    get_knowledge_list: ok([]),
  };

  beforeEach(() => {
    i18n.language = 'ar';
    novelStore.novels = [];
    novelStore.currentNovelId = null;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('takes ".TXT" names, refuses other extensions, and a dismissed dialog changes nothing', async () => {
    const importer = new Importer();
    const backend = fakeBackend({ open_text_file: chosen('NOVEL.TXT', 'windows-1256') });
    await importer.novel.choose();
    expect(backend.argsOf('open_text_file')).toEqual([{ slot: 'novel' }]);
    expect([importer.novel.name, importer.novel.hasText, importer.novel.encoding]).toEqual(['NOVEL.TXT', true, 'windows-1256']);

    fakeBackend({ open_text_file: null });
    await importer.novel.choose();
    expect(importer.novel.name).toBe('NOVEL.TXT');

    fakeBackend({ open_text_file: chosen('novel.md') });
    await importer.novel.choose();
    expect([importer.novel.name, importer.novel.hasText, importer.novel.error]).toEqual(['', false, 'imp_dataIncompatible']);

    fakeBackend({ open_text_file: chosen('empty.txt', 'utf-8', 0) });
    await importer.novel.choose();
    expect([importer.novel.name, importer.novel.hasText, importer.novel.error]).toEqual(['empty.txt', false, '']);
  });

  it('refuses a file whose bytes are not text, and tells apart why the backend could not read one', async () => {
    const importer = new Importer();
    fakeBackend({ open_text_file: chosen('a.txt', null, 0) });
    await importer.data.choose();
    expect([importer.data.hasText, importer.data.error]).toEqual([false, 'imp_unreadable']);

    const reasons: [string, TextKey][] = [
      ['too_large', 'imp_tooLarge'],
      ['is_directory', 'imp_isFolder'],
      ['not_regular_file', 'imp_notRegularFile'],
      ['Permission denied', 'imp_readFailed'],
    ];
    for (const [reason, text] of reasons) {
      fakeBackend({ ...base, open_text_file: chosen('n.txt'), import_novel_file: fail('no title') });
      await importer.novel.choose();
      await importer.importNovel();
      fakeBackend({
        open_text_file: () => {
          throw reason;
        },
      });
      await importer.novel.choose();
      expect([importer.novel.name, importer.novel.hasText, importer.novel.error, importer.novel.failed], reason).toEqual(['', false, text, false]);
    }
  });

  it('imports a novel in the interface language and opens it; a failure keeps the file for another try', async () => {
    const importer = new Importer();
    const backend = fakeBackend({ ...base, open_text_file: chosen('n.txt'), import_novel_file: fail('لم يُعثر على اسم الرواية') });
    await importer.novel.choose();
    await importer.importNovel();
    expect([importer.novel.failed, importer.novel.error, importer.novel.name, importer.novel.hasText]).toEqual([
      true,
      'imp_dataIncompatible',
      'n.txt',
      true,
    ]);
    expect(novelStore.currentNovelId).toBeNull();

    fakeBackend({ ...base, import_novel_file: ok(imported) });
    await importer.importNovel();
    expect(backend.argsOf('import_novel_file')).toEqual([{ slot: 'novel', novelType: 'import', language: 'ar' }]);
    expect([importer.novel.failed, importer.novel.error, importer.novel.result]).toEqual([false, '', imported]);
    expect(novelStore.currentNovelId).toBe(5);
  });

  it('a data import invalidates the novel data state and refreshes the priming state', async () => {
    novelStore.currentNovelId = 5;
    const importer = new Importer();
    const backend = fakeBackend({ ...base, open_text_file: chosen('d.txt'), import_novel_data_file: ok({ imported: 2, skipped: 1 }) });
    await importer.data.choose();
    await importer.importData();
    expect(backend.calls.map((call) => call.cmd)).toEqual([
      'open_text_file',
      'import_novel_data_file',
      'invalidate_data_kv',
      'data_kv_exists',
      'get_knowledge_list',
    ]);
    expect(backend.argsOf('import_novel_data_file')).toEqual([{ novelId: 5, lang: 'ar', slot: 'data' }]);
    expect(importer.data.result).toEqual({ imported: 2, skipped: 1 });

    fakeBackend({ ...base, import_novel_data_file: fail('no_valid_data') });
    await importer.importData();
    expect(importer.data.error).toBe('imp_dataIncompatible');
  });

  it('imports the demo of the interface language once, and offers it again when its novel is gone', async () => {
    const assets: Record<string, string> = { '/demo/en/novel.txt': 'NOVEL TEXT', '/demo/en/data.txt': 'DATA TEXT' };
    vi.stubGlobal('fetch', async (path: string) => new Response(assets[path] ?? '', { status: path in assets ? 200 : 404 }));
    i18n.language = 'en';
    novelStore.novels = [{ id: 1, type: 'trial', language: 'ar' } as never];
    expect(demoPresent('en')).toBe(false);
    const backend = fakeBackend({
      ...base,
      get_novels: ok([{ id: 1, type: 'trial', language: 'ar' }, { id: 5, type: 'trial', language: 'en' }]),
      import_novel: ok(imported),
      import_novel_data: ok({ imported: 17, skipped: 0 }),
    });
    const importer = new Importer();
    await importer.importDemo();
    expect(backend.argsOf('import_novel')).toEqual([{ content: 'NOVEL TEXT', novelType: 'trial', language: 'en' }]);
    expect(backend.argsOf('import_novel_data')).toEqual([{ novelId: 5, lang: 'en', content: 'DATA TEXT' }]);
    expect(novelStore.currentNovelId).toBe(5);
    expect(demoPresent('en')).toBe(true);
    await importer.importDemo();
    expect(backend.argsOf('import_novel')).toHaveLength(1);

    novelStore.novels = novelStore.novels.filter((novel) => novel.id !== 5);
    expect(demoPresent('en')).toBe(false);
  });

  it("asks before the window's close throws a running import away", async () => {
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    let finish: (answer: unknown) => void = () => {};
    const answer = new Promise((resolve) => (finish = resolve));
    fakeBackend({ ...base, open_text_file: chosen('n.txt'), import_novel_file: () => answer });
    const importer = new Importer();
    await importer.novel.choose();
    const importing = importer.importNovel();
    expect(importActivity.running).toBe(1);

    const stay = requestClose();
    expect(importActivity.asking).toBe(true);
    importActivity.answer(false);
    expect(await stay).toBe(false);

    const anyway = requestClose();
    importActivity.answer(true);
    expect(await anyway).toBe(true);

    // A second request replaces the first; the end of the import lets the close go ahead.
    const first = requestClose();
    const second = requestClose();
    expect(await first).toBe(false);
    finish(ok(imported));
    await importing;
    expect(await second).toBe(true);
    expect([importActivity.running, importActivity.asking, importer.novel.result]).toEqual([0, false, imported]);
    expect(await requestClose()).toBe(true);
    expect(importActivity.asking).toBe(false);
  });

  it("the close question tells what a running import keeps: the demo's novel once written, not its data", async () => {
    const requestClose = (globalThis as Record<string, unknown>)[CLOSE_REQUEST_FUNCTION] as () => Promise<boolean>;
    const assets: Record<string, string> = { '/demo/en/novel.txt': 'NOVEL TEXT', '/demo/en/data.txt': 'DATA TEXT' };
    vi.stubGlobal('fetch', async (path: string) => new Response(assets[path] ?? '', { status: 200 }));
    i18n.language = 'en';
    const steps: Record<string, (answer: unknown) => void> = {};
    const held = (step: string, answer: unknown) => () => new Promise((resolve) => (steps[step] = () => resolve(answer)));
    fakeBackend({ ...base, import_novel: held('novel', ok(imported)), import_novel_data: held('data', ok({ imported: 17, skipped: 0 })) });
    const target = document.createElement('div');
    document.body.append(target);
    const dialog = mount(ImportCloseDialog, { target });
    const settle = async () => {
      for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      flushSync();
    };
    const question = () => target.querySelector('[data-question=import-running] p')?.textContent ?? null;
    try {
      const importing = new Importer().importDemo();
      await settle();
      let close = requestClose();
      flushSync();
      expect(question()).toBe(i18n.t('close_importing'));
      importActivity.answer(false);
      expect(await close).toBe(false);

      steps.novel(undefined);
      await settle();
      expect([importActivity.running, importActivity.partlyKept]).toEqual([1, 1]);
      close = requestClose();
      flushSync();
      expect(question()).toBe(i18n.t('close_importingPart'));
      importActivity.answer(false);
      expect(await close).toBe(false);

      steps.data(undefined);
      await importing;
      expect([importActivity.running, importActivity.partlyKept]).toEqual([0, 0]);
    } finally {
      void unmount(dialog);
      target.remove();
    }
  });

  it('shows a failed demo import', async () => {
    vi.stubGlobal('fetch', async () => new Response('', { status: 404 }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeBackend(base);
    const importer = new Importer();
    await importer.importDemo();
    expect([importer.demoFailed, importer.demoBusy]).toEqual([true, false]);
  });
});

describe('demo files', () => {
  // The counts the import page promises: 7 chapters; 33 Arabic and 32 English paragraphs; 17
  // data entries with the same sections in both languages.
  // vitest runs in the web folder.
  const read = (path: string) => readFileSync(join(process.cwd(), 'public/demo', path), 'utf8');
  const tags = (text: string, tag: string) => text.split('\n').filter((line) => line === `###${tag}`).length;
  const sections = (text: string) => {
    const lines = text.split('\n');
    return lines.flatMap((line, i) => (line === '###SECTION' ? [lines[i + 1]] : []));
  };

  it.each([
    ['ar', 33],
    ['en', 32],
  ])('%s: one title, 7 chapters, %i paragraphs, 17 entries, UTF-8 without a mark, line feeds', (lang, paragraphs) => {
    const novel = read(`${lang}/novel.txt`);
    const data = read(`${lang}/data.txt`);
    for (const text of [novel, data]) {
      expect(text.startsWith('###')).toBe(true);
      expect(text.includes('\r')).toBe(false);
    }
    expect([tags(novel, 'NOVEL'), tags(novel, 'CHAPTER'), tags(novel, 'PARAG')]).toEqual([1, 7, paragraphs]);
    expect([tags(data, 'SECTION'), tags(data, 'TITLE'), tags(data, 'CONTENT')]).toEqual([17, 17, 17]);
  });

  it('has the same sections in both languages', () => {
    const english: Record<string, string> = {
      أحداث: 'Events', شخصيات: 'Characters', أماكن: 'Places', عواطف: 'Emotions',
      اتجاهات: 'Themes', صراعات: 'Conflicts', علاقات: 'Relationships', قيم: 'Values',
    };
    const ar = sections(read('ar/data.txt'));
    const counts = ar.reduce<Record<string, number>>((all, s) => ({ ...all, [s]: (all[s] ?? 0) + 1 }), {});
    expect(counts).toEqual({ أحداث: 6, شخصيات: 3, أماكن: 2, عواطف: 2, اتجاهات: 1, صراعات: 1, علاقات: 1, قيم: 1 });
    expect(ar.map((s) => english[s])).toEqual(sections(read('en/data.txt')));
  });
});
