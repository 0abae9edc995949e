import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fail, fakeBackend, ok, type Script } from '../../../test/fakeBackend';
import { i18n, type TextKey } from '$lib/i18n/i18n.svelte';
import { importActivity } from '$lib/stores/imports.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import { CLOSE_REQUEST_FUNCTION } from '$lib/stores/ui.svelte';
import { base64Bytes, decodeTextFile } from './decode';
import { demoPresent, Importer } from './importer.svelte';

const base64 = (bytes: number[] | Uint8Array) => Buffer.from(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes)).toString('base64');
const utf8 = (text: string) => [...new TextEncoder().encode(text)];
const utf16le = (text: string) => [...text].flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]);
const utf16be = (text: string) => [...text].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 0xff]);
// "###NOVEL\nسلام" in Windows-1256: سلام is D3 E1 C7 E3.
const cp1256 = [...utf8('###NOVEL\n'), 0xd3, 0xe1, 0xc7, 0xe3];
const TEXT = '###NOVEL\nسلام';

describe('decodeTextFile', () => {
  it.each([
    ['UTF-8', utf8(TEXT), 'utf-8'],
    ['UTF-8 with its byte-order mark dropped', [0xef, 0xbb, 0xbf, ...utf8(TEXT)], 'utf-8'],
    ['UTF-16 little-endian with its mark', [0xff, 0xfe, ...utf16le(TEXT)], 'utf-16le'],
    ['UTF-16 big-endian with its mark', [0xfe, 0xff, ...utf16be(TEXT)], 'utf-16be'],
    ['Windows-1256 without a mark', cp1256, 'windows-1256'],
  ])('%s', (_name, bytes, encoding) => {
    expect(decodeTextFile(Uint8Array.from(bytes))).toEqual({ ok: true, text: TEXT, encoding });
  });

  it.each([
    ['broken UTF-8 after a UTF-8 mark', [0xef, 0xbb, 0xbf, 0x41, 0xc3]],
    ['a lone surrogate in UTF-16', [0xff, 0xfe, 0x00, 0xd8, 0x41, 0x00]],
    ['UTF-16 without its mark (NUL characters)', utf16le('###NOVEL')],
    ['a replacement character already in the text', utf8('a\uFFFDb')],
  ])('refuses %s', (_name, bytes) => {
    expect(decodeTextFile(Uint8Array.from(bytes))).toEqual({ ok: false });
  });

  it('reads base64 bytes back exactly', () => {
    expect([...base64Bytes(base64([0, 255, 128, 65]))]).toEqual([0, 255, 128, 65]);
  });
});

describe('Importer', () => {
  const chosen = (name: string, bytes: number[]) => ({ name, bytes: base64(bytes) });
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
    fakeBackend({ open_text_file: chosen('NOVEL.TXT', cp1256) });
    await importer.novel.choose();
    expect([importer.novel.name, importer.novel.text, importer.novel.encoding]).toEqual(['NOVEL.TXT', TEXT, 'windows-1256']);

    fakeBackend({ open_text_file: null });
    await importer.novel.choose();
    expect(importer.novel.name).toBe('NOVEL.TXT');

    fakeBackend({ open_text_file: chosen('novel.md', utf8(TEXT)) });
    await importer.novel.choose();
    expect([importer.novel.name, importer.novel.text, importer.novel.error]).toEqual(['', '', 'imp_dataIncompatible']);
  });

  it('refuses a file whose bytes cannot be read, and tells apart why the backend could not read one', async () => {
    const importer = new Importer();
    fakeBackend({ open_text_file: chosen('a.txt', [0xff, 0xfe, 0x00, 0xd8]) });
    await importer.data.choose();
    expect([importer.data.text, importer.data.error]).toEqual(['', 'imp_unreadable']);

    const reasons: [string, TextKey][] = [
      ['too_large', 'imp_tooLarge'],
      ['is_directory', 'imp_isFolder'],
      ['not_regular_file', 'imp_notRegularFile'],
      ['Permission denied', 'imp_readFailed'],
    ];
    for (const [reason, text] of reasons) {
      fakeBackend({ ...base, open_text_file: chosen('n.txt', utf8(TEXT)), import_novel: fail('no title') });
      await importer.novel.choose();
      await importer.importNovel();
      fakeBackend({
        open_text_file: () => {
          throw reason;
        },
      });
      await importer.novel.choose();
      expect([importer.novel.name, importer.novel.text, importer.novel.error, importer.novel.failed], reason).toEqual(['', '', text, false]);
    }
  });

  it('imports a novel in the interface language and opens it; a failure keeps the file for another try', async () => {
    const importer = new Importer();
    const backend = fakeBackend({ ...base, open_text_file: chosen('n.txt', utf8(TEXT)), import_novel: fail('لم يُعثر على اسم الرواية') });
    await importer.novel.choose();
    await importer.importNovel();
    expect([importer.novel.failed, importer.novel.error, importer.novel.name, importer.novel.text]).toEqual([
      true,
      'imp_dataIncompatible',
      'n.txt',
      TEXT,
    ]);
    expect(novelStore.currentNovelId).toBeNull();

    fakeBackend({ ...base, import_novel: ok(imported) });
    await importer.importNovel();
    expect(backend.argsOf('import_novel')).toEqual([{ content: TEXT, novelType: 'import', language: 'ar' }]);
    expect([importer.novel.failed, importer.novel.error, importer.novel.result]).toEqual([false, '', imported]);
    expect(novelStore.currentNovelId).toBe(5);
  });

  it('a data import invalidates the novel data state and refreshes the priming state', async () => {
    novelStore.currentNovelId = 5;
    const importer = new Importer();
    const backend = fakeBackend({ ...base, open_text_file: chosen('d.txt', utf8('###SECTION\nx')), import_novel_data: ok({ imported: 2, skipped: 1 }) });
    await importer.data.choose();
    await importer.importData();
    expect(backend.calls.map((call) => call.cmd)).toEqual([
      'open_text_file',
      'import_novel_data',
      'invalidate_data_kv',
      'data_kv_exists',
      'get_knowledge_list',
    ]);
    expect(backend.argsOf('import_novel_data')).toEqual([{ novelId: 5, lang: 'ar', content: '###SECTION\nx' }]);
    expect(importer.data.result).toEqual({ imported: 2, skipped: 1 });

    fakeBackend({ ...base, import_novel_data: fail('no_valid_data') });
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
    fakeBackend({ ...base, open_text_file: chosen('n.txt', utf8(TEXT)), import_novel: () => answer });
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
