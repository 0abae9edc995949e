// Closing the window asks the page first: with unsaved text the page's question appears, "Cancel"
// keeps the window and the text, "Discard" ends the application; with nothing unsaved it ends at
// once. The close request comes through the shell's test hook, as the window manager's would.
import assert from 'node:assert/strict';
import { test } from 'node:test';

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
