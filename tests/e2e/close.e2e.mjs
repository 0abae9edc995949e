// Closing the window asks the page first: with unsaved text the page's question appears, "Cancel"
// keeps the window and the text, "Discard" ends the application; with nothing unsaved it ends at
// once; text kept for a novel that was deleted is not asked about. The close request comes
// through the shell's test hook, as the window manager's would.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { invokeData, reloadWith, startModelApp, writeModel } from './flows.mjs';
import { startApp } from './harness.mjs';

async function withApp(body) {
  const app = await startApp();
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
    await script(app, "document.querySelector('[role=alertdialog] .btn-std:not(.discard)').click()");
    await waitFor(app, "return document.querySelector('[role=alertdialog]') === null", 'the question to go');
    assert.equal(await app.waitForExit(1500), false, 'Cancel keeps the application running');
    assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), 'Words not saved yet');

    await app.shell('close');
    await waitFor(app, "return document.querySelector('[role=alertdialog]') !== null", 'the question again');
    // The application may end before the click's answer reaches the driver.
    await script(app, "document.querySelector('[role=alertdialog] .discard').click()").catch(() => {});
    assert.equal(await app.waitForExit(), true, 'Discard ends the application');
  });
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
