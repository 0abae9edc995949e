// The import page and the search page on the real executable. Files are chosen through the open
// dialog's test hook: VARNO_TEST_OPEN_PATH names one path, and each step writes the bytes it
// wants the author to have chosen there before it clicks the chooser.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { invokeOk, markedTexts } from './flows.mjs';
import { startApp } from './harness.mjs';
import { clickText, key, script, type, waitFor } from './writing-flow.mjs';

// Windows-1256 bytes of a text, from the decoder's own table.
const cp1256Table = new Map(
  [...new TextDecoder('windows-1256').decode(Uint8Array.from({ length: 128 }, (_, i) => i + 128))].map((char, i) => [char, i + 128]),
);
function cp1256(text) {
  return Buffer.from(
    [...text].map((char) => {
      if (char.charCodeAt(0) < 128) return char.charCodeAt(0);
      const byte = cp1256Table.get(char);
      if (byte === undefined) throw new Error(`not in Windows-1256: ${char}`);
      return byte;
    }),
  );
}
const utf16le = (text) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
const tagged = (title, chapter, paragraphs) =>
  [`###NOVEL`, title, `###CHAPTER`, chapter, ...paragraphs.flatMap((p) => ['###PARAG', p])].join('\n') + '\n';

async function setLanguage(app, lang) {
  await script(
    app,
    `localStorage.setItem('lang', arguments[0]); localStorage.setItem('terms_agreed', 'true');
     window.__beforeReload = true; setTimeout(() => location.reload(), 0)`,
    lang,
  );
  await waitFor(app, "return !window.__beforeReload && document.querySelector('header [data-view=import]') !== null");
}

const novels = (app) => invokeOk(app, 'get_novels').then((r) => r.data);
const currentTitle = (app) => script(app, "return document.querySelector('header .novel-title')?.textContent.trim()");

async function openImport(app, tab) {
  await script(app, "document.querySelector('header [data-view=import]').click()");
  await waitFor(app, "return document.querySelector('.import-page') !== null");
  await script(app, `document.querySelector('.import-page [data-tab=${tab}]').click()`);
  await waitFor(app, `return document.querySelector('[data-panel=${tab}]') !== null`);
}

// Chooses the file now at the hook's path in a file tab of a freshly opened page and waits until
// its name shows.
async function choose(app, tab, chosen, bytes) {
  fs.writeFileSync(chosen, bytes);
  await script(app, `document.querySelector('[data-panel=${tab}] .choose').click()`);
  await waitFor(app, `return document.querySelector('[data-panel=${tab}] .file-name').textContent === ${JSON.stringify(path.basename(chosen))}`);
}

async function importNovelFile(app, chosen, bytes, title, notice) {
  await openImport(app, 'novel');
  await choose(app, 'novel', chosen, bytes);
  assert.equal(await script(app, "return document.querySelector('[data-panel=novel] .notice')?.textContent ?? ''"), notice);
  await script(app, "document.querySelector('[data-panel=novel] .go').click()");
  await waitFor(app, `return document.querySelector('.chapter-list') !== null && document.querySelector('header .novel-title')?.textContent.trim() === ${JSON.stringify(title)}`);
  const novel = (await novels(app)).find((n) => n.title === title);
  assert.ok(novel, `novel ${title} stored`);
  return novel;
}

async function paragraphsOf(app, novelId) {
  const chapters = (await invokeOk(app, 'get_chapters', { novelId })).data;
  const all = [];
  for (const chapter of chapters) all.push(...(await invokeOk(app, 'get_paragraphs', { chapterId: chapter.id })).data.map((p) => p.text));
  return { chapters: chapters.length, paragraphs: all };
}

test('import files in three encodings, a failing file, the demo in both languages, and search', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-import-'));
  const chosen = path.join(folder, 'chosen.txt');
  const app = await startApp({ env: { VARNO_TEST_OPEN_PATH: chosen } });
  try {
    await app.waitUntilShown();
    await setLanguage(app, 'ar');

    // A tagged UTF-8 novel.
    let novel = await importNovelFile(app, chosen, Buffer.from(tagged('ليل المدينة', 'البداية', ['الفقرة الأولى', 'الفقرة الثانية'])), 'ليل المدينة', '');
    assert.deepEqual(await paragraphsOf(app, novel.id), { chapters: 1, paragraphs: ['الفقرة الأولى', 'الفقرة الثانية'] });

    // The same kind of file saved in Windows-1256 and in UTF-16: the author is told which was used.
    novel = await importNovelFile(app, chosen, cp1256(tagged('حكاية المطر', 'الغيم', ['سقط المطر على المدينة'])), 'حكاية المطر', 'قُرئ الملف بترميز Windows-1256 (العربية)');
    assert.deepEqual(await paragraphsOf(app, novel.id), { chapters: 1, paragraphs: ['سقط المطر على المدينة'] });
    novel = await importNovelFile(app, chosen, utf16le(tagged('نهر الفضة', 'الضفة', ['جرى النهر هادئًا'])), 'نهر الفضة', 'قُرئ الملف بترميز UTF-16');
    assert.deepEqual(await paragraphsOf(app, novel.id), { chapters: 1, paragraphs: ['جرى النهر هادئًا'] });

    // A file without a novel title fails and stays chosen for another try.
    const before = (await novels(app)).length;
    await openImport(app, 'novel');
    await choose(app, 'novel', chosen, Buffer.from('###CHAPTER\nبلا عنوان\n'));
    for (let attempt = 0; attempt < 2; attempt += 1) {
      await script(app, "document.querySelector('[data-panel=novel] .go').click()");
      await waitFor(app, "return document.querySelector('[data-panel=novel] .go').textContent.includes('لم يتم')");
      assert.equal(await script(app, "return document.querySelector('[data-panel=novel] .error-line').textContent"), 'البيانات غير متوافقة مع الشروط');
      assert.equal(await script(app, "return document.querySelector('[data-panel=novel] .file-name').textContent"), 'chosen.txt');
      assert.equal(await script(app, "return document.querySelector('[data-panel=novel] .go').disabled"), false);
    }
    assert.equal((await novels(app)).length, before);
    await app.screenshot('import-failed-ar');

    // A folder, a pipe and a file over the size limit where the file should be: each is refused
    // with its own reason, and nothing stays chosen.
    const refusals = [
      ['folder', () => fs.mkdirSync(chosen), 'هذا مجلد وليس ملفاً'],
      ['pipe', () => execFileSync('mkfifo', [chosen]), 'هذا ليس ملفاً عادياً'],
      ['too large', () => { fs.writeFileSync(chosen, ''); fs.truncateSync(chosen, 64 * 2 ** 20 + 1); }, 'الملف أكبر من 64 ميجابايت'],
    ];
    for (const [what, make, reason] of refusals) {
      fs.rmSync(chosen, { recursive: true, force: true });
      make();
      await script(app, "document.querySelector('[data-panel=novel] .choose').click()");
      await waitFor(app, `return document.querySelector('[data-panel=novel] .error-line').textContent.startsWith(${JSON.stringify(reason)})`);
      assert.equal(await script(app, "return document.querySelector('[data-panel=novel] .file-name').textContent"), '—', what);
      if (what === 'pipe') await app.screenshot('import-refused-pipe-ar');
    }
    fs.rmSync(chosen, { recursive: true, force: true });

    // The Arabic demo, then the English one; each is offered only while its novel is absent.
    const importDemo = async (lang, title, paragraphs) => {
      await openImport(app, 'demo');
      assert.equal(await script(app, "return document.querySelector('[data-panel=demo] .demo').disabled"), false);
      await script(app, "document.querySelector('[data-panel=demo] .demo').click()");
      await waitFor(app, `return document.querySelector('.chapter-list') !== null && document.querySelector('header .novel-title')?.textContent.trim() === ${JSON.stringify(title)}`);
      const demo = (await novels(app)).find((n) => n.type === 'trial' && n.language === lang);
      assert.equal(demo.title, title);
      const counts = await paragraphsOf(app, demo.id);
      assert.deepEqual([counts.chapters, counts.paragraphs.length], [7, paragraphs]);
      const entries = (await invokeOk(app, 'get_knowledge_list', { novelId: demo.id, q: '', limit: 50, offset: 0 })).data;
      assert.equal(entries.length, 17);
      await openImport(app, 'demo');
      assert.equal(await script(app, "return document.querySelector('[data-panel=demo] .demo').disabled"), true);
      return demo;
    };
    await importDemo('ar', 'الأمير السعيد', 33);
    assert.equal(await script(app, "return document.querySelector('[data-panel=demo] .demo').textContent.trim()"), '✓ الرواية التجريبية مستوردة');
    // Its data in the search page's data tab; a row opens the form on its section.
    await script(app, "document.querySelector('header [data-view=search]').click()");
    await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
    await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
    await waitFor(app, "return document.querySelectorAll('.knowledge tbody tr').length === 17");
    await script(app, "[...document.querySelectorAll('.knowledge td.title')].find((cell) => cell.textContent.trim() === 'السنونو').click()");
    await waitFor(app, "return document.querySelector('.drawer input[type=radio]:checked')?.value === 'شخصيات'");
    await app.screenshot('search-data-form-ar');
    await key(app, '.drawer', 'Escape');
    await waitFor(app, "return document.querySelector('.drawer') === null");

    await setLanguage(app, 'en');
    const englishDemo = await importDemo('en', 'The Happy Prince', 32);
    await app.screenshot('import-demo-en');

    // Its data in the search page's data tab, by the English section names.
    await script(app, "document.querySelector('header [data-view=search]').click()");
    await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
    await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
    await waitFor(app, "return document.querySelectorAll('.knowledge tbody tr').length === 17");
    const tags = await script(app, "return [...document.querySelectorAll('.knowledge .tag')].map((tag) => tag.textContent)");
    assert.deepEqual([...new Set(tags)].sort(), ['Characters', 'Conflicts', 'Emotions', 'Events', 'Places', 'Relationships', 'Themes', 'Values']);
    await app.screenshot('search-data-en');

    // Deleting the English demo through the sidebar offers it again.
    await script(app, `document.querySelector('[data-novel-id="${englishDemo.id}"] .delete').click()`);
    await waitFor(app, `return document.querySelector('[data-novel-id="${englishDemo.id}"] .confirm') !== null`);
    await script(app, `document.querySelector('[data-novel-id="${englishDemo.id}"] .confirm').click()`);
    await waitFor(app, `return document.querySelector('[data-novel-id="${englishDemo.id}"]') === null`);
    await openImport(app, 'demo');
    assert.equal(await script(app, "return document.querySelector('[data-panel=demo] .demo').disabled"), false);

    // Search: a novel of 51 matching paragraphs is found in a page of 50, then one more.
    const many = Array.from({ length: 51 }, (_, i) => `The lantern number ${i + 1} burns.`);
    await importNovelFile(app, chosen, Buffer.from(tagged('Lanterns', 'Night', many)), 'Lanterns', '');
    await script(app, "document.querySelector('header [data-view=search]').click()");
    await waitFor(app, "return document.querySelector('.search-page [data-tab=novel]') !== null");
    await script(app, "document.querySelector('.search-page [data-tab=novel]').click()");
    await waitFor(app, "return document.querySelector('.results') !== null");
    assert.equal(await currentTitle(app), 'Lanterns');
    await type(app, '.search-page input.query', 'l');
    await key(app, '.search-page input.query', 'Enter');
    assert.equal(await script(app, "return document.querySelector('.results').textContent.trim()"), 'No records');
    await type(app, '.search-page input.query', 'lantern');
    await key(app, '.search-page input.query', 'Enter');
    await waitFor(app, "return document.querySelectorAll('.hit').length === 50");
    await script(app, "const area = document.querySelector('main.main'); area.scrollTop = area.scrollHeight");
    await waitFor(app, "return document.querySelectorAll('.hit').length === 51");
    assert.equal((await markedTexts(app, '.hit', 'search-match'))[0], 'lantern');
    await app.screenshot('search-en');

    // Open the 51st hit in the edit page and come back to the same results, the hit where it was.
    const rowTop = "return Math.round(document.querySelectorAll('.hit')[50].getBoundingClientRect().top)";
    const hitTop = await script(app, rowTop);
    await clickText(app, '.hit .number', 'Paragraph 51');
    await waitFor(app, "return document.querySelector('.edit-page textarea')?.value === 'The lantern number 51 burns.'");
    await script(app, "document.querySelector('.edit-page .page-bar .btn-std').click()");
    await waitFor(app, "return document.querySelector('.search-page input.query')?.value === 'lantern'");
    assert.equal(await script(app, "return document.querySelectorAll('.hit').length"), 51);
    await waitFor(app, `${rowTop} === ${hitTop}`);
  } finally {
    await app.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
