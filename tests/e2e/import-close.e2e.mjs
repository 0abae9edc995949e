// Closing the window while an import runs asks first, and an import cut short by the end of the
// process leaves no novel: its rows are written in one transaction, and the commands sent before
// the close still run.
//
// To keep an import running as long as a step needs, another process holds novels.db's write
// lock; the import waits for it (up to the connection's busy timeout of 5 s) before it writes.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';

import { appPid, script, waitFor } from './flows.mjs';
import { startApp } from './harness.mjs';

const tagged = (title, chapters, paragraphs, words = 12) => {
  const lines = ['###NOVEL', title];
  for (let c = 1; c <= chapters; c += 1) {
    lines.push('###CHAPTER', `Chapter ${c}`);
    for (let p = 1; p <= paragraphs; p += 1) lines.push('###PARAG', `Paragraph ${p} of chapter ${c}: ${'word '.repeat(words).trim()}`);
  }
  return `${lines.join('\n')}\n`;
};

async function setLanguage(app, lang, theme = 'light') {
  await script(app, `localStorage.setItem('lang', arguments[0]); localStorage.setItem('terms_agreed', 'true');
     localStorage.setItem('theme', arguments[1]); window.__beforeReload = true; setTimeout(() => location.reload(), 0)`, lang, theme);
  await waitFor(app, "return !window.__beforeReload && document.querySelector('header [data-view=import]') !== null");
}

// Chooses the file at the open dialog's hook path on the import page's novel tab.
async function chooseNovelFile(app, chosen) {
  await script(app, "document.querySelector('header [data-view=import]').click()");
  await waitFor(app, "return document.querySelector('[data-panel=novel] .choose') !== null");
  await script(app, "document.querySelector('[data-panel=novel] .choose').click()");
  await waitFor(app, `return document.querySelector('[data-panel=novel] .file-name').textContent === ${JSON.stringify(path.basename(chosen))}`);
}

const startImport = async (app) => {
  await script(app, "document.querySelector('[data-panel=novel] .go').click()");
  await waitFor(app, "return document.querySelector('[data-panel=novel] .go .spinner') !== null");
};

const question = (app) => script(app, "return document.querySelector('[data-question=import-running] p')?.textContent ?? null");

const novelsIn = (app) => app.invoke('get_novels').then((answer) => answer.value.data);

// Whether a window of the application is on the screen.
function windowShown(display) {
  const x = (args) => execFileSync('xwininfo', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return x(['-root', '-children']).split('\n').some((line) => {
    const id = line.includes('"varno-novels"') && line.match(/^\s+(0x[0-9a-f]+) /)?.[1];
    try {
      return Boolean(id) && /Map State: IsViewable/.test(x(['-id', id]));
    } catch {
      return false;
    }
  });
}

async function until(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Another process holding the database's write lock until release() is called.
async function holdWriteLock(dataHome) {
  const holder = spawn('/usr/bin/python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute('BEGIN IMMEDIATE')
print('held', flush=True)
sys.stdin.read()
db.execute('ROLLBACK')
`, path.join(dataHome, 'VarnoNovels', 'novels.db')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(readline.createInterface({ input: holder.stdout }), 'line');
  assert.equal(line, 'held');
  return {
    async release() {
      holder.stdin.end();
      await once(holder, 'exit');
    },
  };
}

test('the close asks while an import runs: staying lets it finish whole, closing anyway leaves no novel', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-import-close-'));
  const chosen = path.join(dataHome, 'novel.txt');
  fs.writeFileSync(chosen, tagged('Harbour Lights', 40, 25));
  try {
    let app = await startApp({ dataHome, env: { VARNO_TEST_OPEN_PATH: chosen } });
    try {
      await app.waitUntilShown();
      await setLanguage(app, 'en', 'third');
      await chooseNovelFile(app, chosen);

      // Asked; "Keep importing" keeps the window, and the import ends whole once it can write.
      let lock = await holdWriteLock(dataHome);
      await startImport(app);
      await app.shell('close');
      await waitFor(app, "return document.querySelector('[data-question=import-running]') !== null");
      assert.equal(await question(app), 'An import is still running. If you close now, it stops and nothing it was adding is kept.');
      // The lock is let go as soon as the question is answered: the import waits for it only as
      // long as the busy timeout, which a loaded machine's screenshot could use up.
      await script(app, "document.querySelector('[data-question=import-running] .stay').click()");
      await lock.release();
      assert.equal(await app.waitForExit(1000), false, 'staying keeps the application running');
      await waitFor(app, "return document.querySelector('[data-panel=novel] .card') !== null || document.querySelector('.chapter-list') !== null");
      let novels = await novelsIn(app);
      assert.deepEqual(novels.map((n) => [n.title, n.chapter_count]), [['Harbour Lights', 40]]);

      // In Arabic, closing anyway ends the application during the import. A rename sent while
      // the import waits is queued behind it: it is written before the process ends, the import
      // is not.
      await setLanguage(app, 'ar', 'dark');
      await chooseNovelFile(app, chosen);
      lock = await holdWriteLock(dataHome);
      await startImport(app);
      await script(app, `window.postMessage({ varno: 'call', id: 1e9 - 1,
        text: JSON.stringify({ cmd: 'update_novel', args: { novelId: arguments[0], title: 'Harbour Lights, renamed' } }) }, '/')`,
      novels[0].id);
      await app.shell('close');
      await waitFor(app, "return document.querySelector('[data-question=import-running]') !== null");
      assert.match(await question(app), /^ما زال الاستيراد جارياً/);
      assert.equal(await script(app, "return document.querySelector('[data-question=import-running]').getAttribute('dir')"), 'rtl');
      assert.equal(windowShown(app.display), true);
      // The window's thread waits for the commands once the window is closed, so the click's
      // script may get no answer.
      const clicked = script(app, "document.querySelector('[data-question=import-running] .close').click()").catch(() => {});
      // The window leaves the screen at once; the import, let go only then, is rolled back.
      try {
        await until(() => !windowShown(app.display), 'the window leaves the screen');
      } finally {
        await lock.release();
      }
      assert.equal(await app.waitForExit(), true, 'closing anyway ends the application');
      await clicked;
    } finally {
      await app.stop();
    }

    app = await startApp({ dataHome });
    try {
      await app.waitUntilShown();
      assert.deepEqual((await novelsIn(app)).map((n) => [n.title, n.chapter_count]), [['Harbour Lights, renamed', 40]]);
    } finally {
      await app.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});

test('a process killed while a large import writes leaves no part of the novel', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-import-kill-'));
  const chosen = path.join(dataHome, 'novel.txt');
  const chapters = 6000;
  fs.writeFileSync(chosen, tagged('The Long Voyage', chapters, 10, 20));
  try {
    let app = await startApp({ dataHome, env: { VARNO_TEST_OPEN_PATH: chosen } });
    try {
      await app.waitUntilShown();
      await setLanguage(app, 'en');
      // The same import once whole, to learn how long it takes on this machine now.
      await chooseNovelFile(app, chosen);
      let started = Date.now();
      await startImport(app);
      await waitFor(app, "return document.querySelector('.chapter-list') !== null", 120000);
      const duration = Date.now() - started;

      // Again, killed halfway, while its rows are being written.
      await chooseNovelFile(app, chosen);
      const pid = appPid(dataHome);
      started = Date.now();
      await startImport(app);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, duration / 2 - (Date.now() - started))));
      process.kill(pid, 'SIGKILL');
      assert.equal(await app.waitForExit(), true);
    } finally {
      await app.stop();
    }

    app = await startApp({ dataHome });
    try {
      await app.waitUntilShown();
      // Killed before the commit, the second import left nothing; after it, all of it.
      const counts = (await novelsIn(app)).map((n) => n.chapter_count);
      assert.ok(counts.length >= 1 && counts.every((count) => count === chapters), JSON.stringify(counts));
    } finally {
      await app.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});

test("closing while the demo's data is added says its novel is kept, in English and Arabic", async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-import-demo-close-'));
  try {
    let app = await startApp({ dataHome });
    const cases = [
      { lang: 'en', theme: 'light', text: 'An import is still running. The novel it has added is kept; if you close now, it stops and nothing of the data it is still adding is kept.' },
      { lang: 'ar', theme: 'dark', text: 'ما زال الاستيراد جارياً. الرواية التي أضافها محفوظة، وإن أغلقت الآن توقّف ولن يُحفظ شيء من البيانات التي كان يضيفها.' },
    ];
    try {
      await app.waitUntilShown();
      for (const { lang, theme, text } of cases) {
        await setLanguage(app, lang, theme);
        // The demo's data file is held back in the page, so that its novel is written and its data
        // is still to come.
        await script(app, `const own = window.fetch;
          window.__releaseData = null;
          window.fetch = (input, ...rest) => String(input).endsWith('/data.txt')
            ? new Promise((resolve) => (window.__releaseData = () => resolve(own(input, ...rest))))
            : own(input, ...rest);`);
        await script(app, "document.querySelector('header [data-view=import]').click()");
        await waitFor(app, "return document.querySelector('.import-page [data-tab=demo]') !== null");
        await script(app, "document.querySelector('.import-page [data-tab=demo]').click()");
        await waitFor(app, "return document.querySelector('[data-panel=demo] .demo') !== null");
        await script(app, "document.querySelector('[data-panel=demo] .demo').click()");
        await waitFor(app, 'return window.__releaseData !== null');
        assert.deepEqual((await novelsIn(app)).filter((n) => n.language === lang).map((n) => n.type), ['trial']);

        await app.shell('close');
        await waitFor(app, "return document.querySelector('[data-question=import-running]') !== null");
        assert.equal(await question(app), text);
        await app.screenshot(`import-close-demo-${lang}-${theme}`);
        await script(app, "document.querySelector('[data-question=import-running] .stay').click()");
        await script(app, 'window.__releaseData()');
        await waitFor(app, "return document.querySelector('.chapter-list') !== null");
        const demo = (await novelsIn(app)).find((n) => n.language === lang && n.type === 'trial');
        const entries = await app.invoke('get_knowledge_list', { novelId: demo.id, q: '', limit: 50, offset: 0 });
        assert.equal(entries.value.data.length, 17);
      }
    } finally {
      await app.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});
