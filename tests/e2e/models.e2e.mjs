// The model manager, the welcome page's memory notice, the user guide and the about panel in the
// real window, with a tiny model file written by the tests' GGUF writer (varno-test-gguf).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { markedTexts, reloadWith } from './flows.mjs';
import { startApp } from './harness.mjs';
import { clickText, script, type, waitFor } from './writing-flow.mjs';

const GIB = 1073741824;
const writer = process.env.VARNO_TEST_GGUF;
if (!writer) throw new Error('VARNO_TEST_GGUF is not set: run the end-to-end tests through ctest');

// A tiny model padded with zeros to `bytes` (sparse: it takes no room on disk).
function writeModel(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync(writer, [file, '--pad-to', String(bytes)]);
}

const text = (app, selector) => script(app, `return document.querySelector(arguments[0])?.textContent.trim() ?? null`, selector);
const row = (name) => `[data-model="${name}"]`;
// A reload is done once the sidebar is back.
const SIDEBAR = { ready: "document.querySelector('.sidebar') !== null", wait: waitFor };

test('models: import through the open dialog, choose, load, unload, delete; partial file; memory hint', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-models-'));
  const dataHome = path.join(root, 'data');
  const models = path.join(dataHome, 'VarnoNovels', 'model');
  const source = path.join(root, 'chosen', 'tiny-model.gguf');
  const partial = 'qwen2.5-3b-instruct-q4_k_m.gguf.part';
  // 2 GiB on a machine of 8 GiB: loads (at most half the memory) and is heavy (over a fifth).
  writeModel(source, 2 * GIB);
  fs.mkdirSync(models, { recursive: true });
  fs.writeFileSync(path.join(models, partial), Buffer.alloc(3 * 1048576));
  const app = await startApp({
    dataHome,
    env: { VARNO_TEST_OPEN_PATH: source, VARNO_TEST_MEMORY_BYTES: String(8 * GIB) },
  });
  try {
    await app.waitUntilShown();
    await reloadWith(app, { lang: 'en' }, SIDEBAR);

    // The agreement comes first; its button waits for the tick.
    await waitFor(app, "return document.querySelector('[data-welcome=agreement]') !== null");
    assert.equal(await script(app, "return document.querySelector('[data-welcome=agreement] .btn-std').disabled"), true);
    assert.doesNotMatch(await text(app, '[data-welcome=agreement] .agree'), /example/);
    await script(app, "document.querySelector('[data-welcome=agreement] input[type=checkbox]').click()");
    await waitFor(app, "return !document.querySelector('[data-welcome=agreement] .btn-std').disabled");
    await script(app, "document.querySelector('[data-welcome=agreement] .btn-std').click()");
    await waitFor(app, "return document.querySelector('[data-welcome=hints]') !== null");
    assert.equal(await script(app, "return localStorage.getItem('terms_agreed')"), 'true');

    await clickText(app, '.header .tab-link', 'Models');
    await waitFor(app, "return document.querySelector('.ram-line') !== null");
    assert.equal(await text(app, '.ram-line'), 'Your device memory allows a model up to 1.6 GB');
    assert.equal(await text(app, `${row(partial)} .partial`), '· Partial download');
    assert.equal(await script(app, `return document.querySelector('${row(partial)} input[type=radio]')`), null);
    assert.equal(await text(app, `${row(partial)} .size`), '3 MB');
    await app.screenshot('models-partial');

    // Import through the open dialog's test hook: the file moves into the models folder.
    await clickText(app, '.page-bar .tab', 'Fetch');
    await waitFor(app, "return document.querySelector('.fetch') !== null");
    await script(app, "document.querySelector('.fetch').click()");
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')}') !== null`);
    assert.equal(fs.existsSync(source), false);
    assert.equal(fs.statSync(path.join(models, 'tiny-model.gguf')).size, 2 * GIB);
    assert.equal(await text(app, `${row('tiny-model.gguf')} .size`), '2.00 GB');

    // Choose it and load it.
    await script(app, `document.querySelector('${row('tiny-model.gguf')} input[type=radio]').click()`);
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} .action')?.textContent.includes('Activate')`);
    await clickText(app, `${row('tiny-model.gguf')} .action`, 'Activate');
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} .loaded-tag') !== null`, 60000);
    assert.equal(await text(app, `${row('tiny-model.gguf')} .loaded-tag`), 'Loaded');
    assert.equal(await text(app, `${row('tiny-model.gguf')} .heavy-badge`), '⚠');
    assert.equal(await text(app, '.warn'), "This model is relatively heavy for your device's memory.");
    assert.equal(await script(app, "return localStorage.getItem('activeModel')"), 'tiny-model.gguf');
    assert.equal(await script(app, `return document.querySelector('${row('tiny-model.gguf')} input[type=radio]').disabled`), true);
    await app.screenshot('models-loaded-heavy');

    // The page loaded again finds the model loaded and shows no failure beside it, in both
    // languages: its start-up asks no second worker for the model, which the backend would refuse.
    for (const [lang, tab] of [['ar', 'النماذج'], ['en', 'Models']]) {
      await reloadWith(app, { lang }, SIDEBAR);
      await clickText(app, '.header .tab-link', tab);
      await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} .loaded-tag') !== null`);
      await app.driver.sleep(1000); // a refused worker reports within milliseconds
      assert.equal(await script(app, "return document.querySelector('.models .bar-error')?.textContent ?? null"), null);
      assert.doesNotMatch(app.log(), /backend FAILED/);
      await app.screenshot(`models-reloaded-${lang}`);
    }

    // The loaded model cannot be deleted: the page offers no delete, the backend refuses.
    assert.equal(await script(app, `return document.querySelector('${row('tiny-model.gguf')} button.delete')`), null);
    assert.equal(
      await script(app, `return document.querySelector('${row('tiny-model.gguf')} .delete.dimmed').title`),
      'Unload the model first to delete it.',
    );
    assert.deepEqual(await app.invoke('delete_model_file', { name: 'tiny-model.gguf' }), { ok: false, error: 'unload_first' });
    assert.equal(fs.existsSync(path.join(models, 'tiny-model.gguf')), true);

    // Another file goes while the model stays loaded.
    await script(app, `document.querySelector('${row(partial)} button.delete').click()`);
    await waitFor(app, `return document.querySelector('${row(partial)} .confirm') !== null`);
    await script(app, `document.querySelector('${row(partial)} .confirm').click()`);
    await waitFor(app, `return document.querySelector('${row(partial)}') === null`);
    assert.equal(fs.existsSync(path.join(models, partial)), false);

    // Unload, then delete.
    await clickText(app, `${row('tiny-model.gguf')} .action`, 'Deactivate');
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} .loaded-tag') === null`, 60000);
    assert.equal(await script(app, "return localStorage.getItem('activeModel')"), null);
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} button.delete') !== null`);
    await script(app, `document.querySelector('${row('tiny-model.gguf')} button.delete').click()`);
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')} .confirm') !== null`);
    await script(app, `document.querySelector('${row('tiny-model.gguf')} .confirm').click()`);
    await waitFor(app, `return document.querySelector('${row('tiny-model.gguf')}') === null`);
    assert.equal(fs.existsSync(path.join(models, 'tiny-model.gguf')), false);
    assert.equal(await script(app, "return document.querySelector('.op-error')"), null);

    // The Arabic page: right to left, file names left to right.
    await script(app, "document.querySelector(`.sidebar button[title='العربية']`).click()");
    await waitFor(app, "return document.documentElement.dir === 'rtl'");
    await clickText(app, '.header .tab-link', 'النماذج');
    await waitFor(app, "return document.querySelector('.models .ram-line') !== null");
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.models')).direction"), 'rtl');
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.models .file-name')).direction"), 'ltr');
    assert.match(await text(app, '.ram-line'), /1\.6 GB$/);
    await app.screenshot('models-arabic');
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
});

test('welcome page: memory notice after "insufficient_ram"; user guide search; about panel', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-welcome-'));
  const dataHome = path.join(root, 'data');
  writeModel(path.join(dataHome, 'VarnoNovels', 'model', 'tiny.gguf'), 0);
  const app = await startApp({ dataHome, env: { VARNO_TEST_MEMORY_BYTES: String(4 * GIB) } });
  try {
    await app.waitUntilShown();
    // The stored model is asked to load at start; the worker refuses 4 GiB.
    await reloadWith(app, { lang: 'en', terms_agreed: 'true', activeModel: 'tiny.gguf' }, SIDEBAR);
    await waitFor(app, "return document.querySelector('[data-welcome=memory]') !== null");
    assert.equal(await text(app, '[data-welcome=memory] .alert-title'), '⚠ Insufficient RAM');
    assert.match(await text(app, '[data-welcome=memory] p'), /at least 7 GB of RAM/);
    // It stands in for every view.
    await clickText(app, '.header .tab-link', 'Models');
    assert.notEqual(await script(app, "return document.querySelector('[data-welcome=memory]')"), null);
    assert.equal(await script(app, "return document.querySelector('.models')"), null);
    await app.screenshot('welcome-insufficient-ram');

    // The guide: "epub" keeps the export section with its matches marked; an unknown word, nothing.
    await script(app, "document.querySelector(`.sidebar button[title='User guide']`).click()");
    await waitFor(app, "return document.querySelectorAll('.guide section').length === 11");
    // A chip brings its section into view.
    await clickText(app, '.guide .chip', 'Import');
    await waitFor(
      app,
      `const body = document.querySelector('.guide .body');
       const top = document.getElementById('import').getBoundingClientRect().top - body.getBoundingClientRect().top;
       return body.scrollTop > 0 && Math.abs(top) < 40;`,
    );
    await type(app, '.guide input', 'epub');
    await waitFor(app, "return document.querySelectorAll('.guide section').length === 1");
    assert.deepEqual(await script(app, "return [...document.querySelectorAll('.guide section')].map((s) => s.id)"), ['export']);
    const marks = await markedTexts(app, '.guide', 'match');
    const occurrences = await script(app, "return document.querySelector('.guide section').textContent.split('EPUB').length - 1");
    assert.ok(occurrences > 0);
    assert.deepEqual(marks, Array(occurrences).fill('EPUB'));
    assert.deepEqual(await script(app, "return [...document.querySelectorAll('.guide .chip')].map((c) => c.textContent.trim())"), ['Export']);
    await app.screenshot('guide-epub');
    await type(app, '.guide input', 'zeppelin');
    await waitFor(app, "return document.querySelector('.guide .none') !== null");
    assert.equal(await text(app, '.guide .none'), 'No results found.');
    assert.equal(await script(app, "return document.querySelectorAll('.guide .chip').length"), 0);
    await script(app, "document.querySelector('.guide input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitFor(app, "return document.querySelector('.guide') === null");

    // The about panel closes on Escape.
    await script(app, "document.querySelector(`.sidebar button[title='Varno Novels']`).click()");
    await waitFor(app, "return document.querySelector('.about') !== null");
    assert.match(await text(app, '.about .version'), /1\.0\.0/);
    await app.screenshot('about-panel');
    await script(app, "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await waitFor(app, "return document.querySelector('.about') === null");

    // The Arabic guide lays tag and key cells left to right inside its right-to-left tables.
    await script(app, "document.querySelector(`.sidebar button[title='العربية']`).click()");
    await waitFor(app, "return document.documentElement.dir === 'rtl'");
    await script(app, "document.querySelector(`.sidebar button[title='دليل الاستخدام']`).click()");
    await waitFor(app, "return document.querySelectorAll('.guide section').length === 11");
    const direction = (cell) =>
      script(
        app,
        `const td = [...document.querySelectorAll('.guide td')].find((e) => e.textContent === arguments[0]);
         return td ? getComputedStyle(td).direction : null;`,
        cell,
      );
    assert.equal(await direction('###SECTION'), 'ltr');
    assert.equal(await direction('Ctrl + 0'), 'ltr');
    assert.equal(await direction('الإجراء'), null); // a header cell, not a body cell
    assert.equal(await direction('تكبير'), 'rtl');
    await type(app, '.guide input', 'EPUB');
    await waitFor(app, "return document.querySelectorAll('.guide section').length === 1");
    // The drawer stands against the left edge in Arabic once it has slid in.
    await waitFor(app, "return Math.abs(document.querySelector('[role=dialog]').getBoundingClientRect().left) < 1", 5000);
    await app.screenshot('guide-arabic-epub');
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
});
