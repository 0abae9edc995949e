// Closing the window asks the page first: with unsaved text the page's question appears, "Cancel"
// keeps the window and the text, "Discard" ends the application; with nothing unsaved it ends at
// once; text kept for a novel that was deleted is not asked about. A page too busy to answer does
// not hold the window: the window asks itself, and closing then ends the program with every save
// it received stored. The close request comes through the shell's test hook, as the window
// manager's would; the window's own question through its test hook (VARNO_TEST_CLOSE_QUESTION),
// which prints the question and answers it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { invokeData, reloadWith, startModelApp, writeModel } from './flows.mjs';
import { startApp } from './harness.mjs';

async function withApp(body, options = {}) {
  const app = await startApp(options);
  try {
    await app.waitUntilShown();
    await body(app);
  } finally {
    await app.stop();
  }
}

const script = (app, code, ...args) => app.driver.executeScript(code, ...args);
const waitFor = (app, code, what) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), 30000, `waiting for ${what}`);

test('closing with unsaved text asks; Cancel stays with the text, Discard ends the application', async () => {
  await withApp(async (app) => {
    const novel = await app.invoke('create_novel', { title: 'Closing time', language: 'en' });
    assert.ok(novel.ok && novel.value.success, JSON.stringify(novel));
    const chapter = await app.invoke('create_chapter', { novelId: novel.value.data.id, chapterNumber: 1, title: 'One' });
    assert.ok(chapter.ok && chapter.value.success, JSON.stringify(chapter));
    await script(app, `localStorage.setItem('lang', 'en'); localStorage.setItem('terms_agreed', 'true');
      window.__beforeReload = true; setTimeout(() => location.reload(), 0)`);
    await waitFor(app, "return !window.__beforeReload && document.querySelector('.sidebar [data-novel-id] .title') !== null", 'the novel list');
    await script(app, "document.querySelector('.sidebar [data-novel-id] .title').click()");
    await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null", 'the chapter list');
    await script(app, "document.querySelector('[data-chapter-id]').click()");
    await waitFor(app, "return document.querySelector('.paragraph-input') !== null", 'the paragraph box');
    await script(app, `const field = document.querySelector('.paragraph-input');
      field.value = 'Words not saved yet';
      field.dispatchEvent(new Event('input', { bubbles: true }));`);

    await app.shell('close');
    await waitFor(app, "return document.querySelector('[role=alertdialog]')?.textContent.includes('The text you typed is not saved')", 'the question');
    // The author may take longer than the window's limit to answer the page's question: a page
    // that asks is not a page that does not answer.
    await new Promise((resolve) => setTimeout(resolve, 6500));
    assert.equal(app.log().includes('close question:'), false, 'the window does not ask over the page');
    await script(app, "document.querySelector('[role=alertdialog] .btn-std:not(.discard)').click()");
    await waitFor(app, "return document.querySelector('[role=alertdialog]') === null", 'the question to go');
    assert.equal(await app.waitForExit(1500), false, 'Cancel keeps the application running');
    assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), 'Words not saved yet');

    await app.shell('close');
    await waitFor(app, "return document.querySelector('[role=alertdialog]') !== null", 'the question again');
    // The application may end before the click's answer reaches the driver.
    await script(app, "document.querySelector('[role=alertdialog] .discard').click()").catch(() => {});
    assert.equal(await app.waitForExit(), true, 'Discard ends the application');
  }, { env: { VARNO_TEST_CLOSE_QUESTION: 'close' } });
});

test('closing with nothing unsaved ends the application at once', async () => {
  await withApp(async (app) => {
    await app.shell('close').catch(() => {});
    assert.equal(await app.waitForExit(), true);
  });
});

test('a deleted novel takes its kept question and criterion with it; a novel that exists still holds the close', async () => {
  const app = await startModelApp();
  try {
    const model = writeModel(app.dataHome, 'at-once');
    const novels = [];
    for (const title of ['Deleted soon', 'Still here']) {
      const novel = await invokeData(app, 'create_novel', { title, language: 'en' });
      await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'One' });
      novels.push(novel);
    }
    const [gone, kept] = novels;
    await reloadWith(app, { lang: 'en', terms_agreed: 'true', activeModel: model });
    const openNovel = async (id) => {
      await script(app, `document.querySelector('.sidebar [data-novel-id="${id}"] .title').click()`);
      await waitFor(app, "return document.querySelector('.chapter-list') !== null", 'the chapter list');
    };
    const typeInto = (selector, text) =>
      script(app, `const field = document.querySelector(arguments[0]); field.value = arguments[1];
        field.dispatchEvent(new Event('input', { bubbles: true }));`, selector, text);
    // A question typed in the novel's chat and kept when its panel closes.
    const keepQuestion = async (id, text) => {
      await openNovel(id);
      await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false", 'the model');
      await script(app, "document.querySelector('.header .chat').click()");
      await waitFor(app, "return document.querySelector('.chat-panel textarea') !== null", 'the chat panel');
      await typeInto('.chat-panel textarea', text);
      await script(app, "document.querySelector('.shade').click()");
      await waitFor(app, "return document.querySelector('.chat-panel') === null", 'the panel to close');
    };
    await keepQuestion(gone.id, 'Who is left?');
    await keepQuestion(kept.id, 'Who stays?');
    // A criterion typed on the first novel's critique page.
    await openNovel(gone.id);
    await script(app, `const tab = document.querySelector('.header .tabs > [data-view=critique]');
      if (tab) tab.click(); else document.querySelector('.header .tab-link.more').click();`);
    await waitFor(app, "document.querySelector('.header .menu [data-view=critique]')?.click(); return document.querySelector('.critique-page .custom-desc') !== null", 'the critique page');
    await typeInto('.critique-page .custom-desc', 'Does every arc that opens close?');

    await script(app, `document.querySelector('.sidebar [data-novel-id="${gone.id}"] [data-delete]').click()`);
    await waitFor(app, "return document.querySelector('.sidebar .pair .confirm') !== null", 'the confirmation');
    await script(app, "document.querySelector('.sidebar .pair .confirm').click()");
    await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${gone.id}"]') === null`, 'the novel to go');

    // The other novel's question still holds the close.
    await app.shell('close');
    await waitFor(app, "return document.querySelector('[role=alertdialog]') !== null", 'the question');
    await script(app, "document.querySelector('[role=alertdialog] .stay').click()");
    await waitFor(app, "return document.querySelector('[role=alertdialog]') === null", 'the question to go');
    assert.equal(await app.waitForExit(300), false);

    // Its question sent away, nothing that the author can reach is unsaved: the window closes.
    await openNovel(kept.id);
    await script(app, "document.querySelector('.header .chat').click()");
    await waitFor(app, "return document.querySelector('.chat-panel textarea')?.value === 'Who stays?'", 'the kept question');
    await typeInto('.chat-panel textarea', '');
    await script(app, "document.querySelector('.shade').click()");
    await waitFor(app, "return document.querySelector('.chat-panel') === null", 'the panel to close');
    await app.shell('close').catch(() => {});
    assert.equal(await app.waitForExit(), true, 'the window closes without a question');
  } finally {
    await app.stop();
  }
});

test('a page too busy to answer: the window asks in the interface language, and closing keeps every save it received', async () => {
  await withApp(async (app) => {
    const novel = await app.invoke('create_novel', { title: 'Busy page', language: 'en' });
    const chapterId = (await app.invoke('create_chapter', { novelId: novel.value.data.id, chapterNumber: 1, title: 'One' })).value.data.id;
    for (let number = 1; number <= 3; number += 1) {
      const saved = await app.invoke('create_paragraph', { chapterId, paragraphNumber: number, text: `Acknowledged ${number}` });
      assert.ok(saved.ok && saved.value.success, JSON.stringify(saved));
    }
    // The first start's language picker: the page turns English after it has loaded.
    await waitFor(app, "return document.documentElement.lang === 'ar' && document.querySelectorAll('.picker .choice').length === 2", 'the language picker');
    await script(app, "document.querySelectorAll('.picker .choice')[1].click()");
    await waitFor(app, "return document.documentElement.lang === 'en'", 'the page in English');

    // A save and the close request reach the bridge; then the page's thread is busy for a minute
    // (its listener runs after the bridge's, which has handed both calls over by then).
    await script(app, `const chapterId = arguments[0];
      const call = (id, cmd, args) => window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd, args }) }, '/');
      window.addEventListener('message', function busy(event) {
        if (event.data?.id !== 8e9 + 1) return;
        window.removeEventListener('message', busy);
        const end = Date.now() + 60000;
        while (Date.now() < end);
      });
      call(8e9, 'create_paragraph', { chapterId, paragraphNumber: 4, text: 'Sent as the page went busy' });
      call(8e9 + 1, 'automation:close', {});`, chapterId);

    assert.equal(await app.waitForExit(30000), true, 'closing from the window\'s question ends the program while the page is busy');
    // What the program printed (three lines) reaches the log a little after it ended.
    const printed = () => app.log().split('\n').filter((line) => line.startsWith('close question: '));
    for (const deadline = Date.now() + 5000; printed().length < 3 && Date.now() < deadline;) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const question = printed();
    assert.equal(question[0], 'close question: The page is not responding.');
    assert.ok(question.some((line) => line.includes('not yet saved may be lost')), question.join('\n'));
    const stored = execFileSync('/usr/bin/python3', ['-c', `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute('SELECT count(*) FROM paragraphs WHERE chapter_id = ?', (int(sys.argv[2]),)).fetchone()[0])`,
    path.join(app.dataHome, 'VarnoNovels', 'novels.db'), String(chapterId)]).toString().trim();
    assert.equal(stored, '4', 'the acknowledged saves and the one received before the close are stored');
  }, { env: { VARNO_TEST_CLOSE_QUESTION: 'close' } });
});

test('waiting for a busy page: the window asks in Arabic, keeps the window, and the page closes it once it answers', async () => {
  await withApp(async (app) => {
    await waitFor(app, "return document.documentElement.lang === 'ar'", 'the page in Arabic');
    await script(app, `window.addEventListener('message', function busy(event) {
        if (event.data?.id !== 8e9) return;
        window.removeEventListener('message', busy);
        const end = Date.now() + 9000;
        while (Date.now() < end);
      });
      window.postMessage({ varno: 'call', id: 8e9, text: JSON.stringify({ cmd: 'automation:close', args: {} }) }, '/');`);
    for (const deadline = Date.now() + 20000; !app.log().includes('close question: ') && Date.now() < deadline;) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.ok(app.log().includes('close question: الصفحة لا تستجيب.'), app.log());
    assert.equal(await app.waitForExit(1000), false, '"Wait" keeps the window');
    assert.equal(await app.waitForExit(20000), true, 'the page, free again, answers the close itself');
  }, { env: { VARNO_TEST_CLOSE_QUESTION: 'wait' } });
});
