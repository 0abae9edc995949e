// The page's start-up on the real executable: language picker, direction, stored settings.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startApp } from './harness.mjs';

const script = (app, code) => app.driver.executeScript(code);
// A script may meet the page while it reloads; that reading counts as "not yet".
const waitFor = (app, code, timeout = 30000) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), timeout);
const click = (app, selector) => script(app, `document.querySelector(${JSON.stringify(selector)}).click()`);

test('first start: Arabic picker right to left, then English left to right; the theme survives a restart', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-web-startup-'));
  try {
    const app = await startApp({ dataHome });
    try {
      await app.waitUntilShown();
      await waitFor(app, "return document.querySelector('.picker') !== null");
      assert.equal(await script(app, 'return document.documentElement.dir'), 'rtl');
      assert.equal(await script(app, "return localStorage.getItem('lang')"), 'ar');
      assert.equal(await script(app, "return localStorage.getItem('theme')"), 'light');
      assert.equal(await script(app, 'return document.documentElement.className'), '');
      await app.screenshot('startup-language-picker');

      await script(app, "[...document.querySelectorAll('.picker .choice')].find((b) => b.textContent.includes('English')).click()");
      await waitFor(app, "return document.querySelector('.sidebar') !== null");
      assert.equal(await script(app, 'return document.documentElement.dir'), 'ltr');
      assert.equal(await script(app, "return localStorage.getItem('lang')"), 'en');
      assert.equal(await script(app, "return document.querySelector('.my-novels').textContent"), 'My novels');

      // light → dark → third
      await click(app, '.sidebar .buttons button');
      await waitFor(app, "return document.documentElement.className === 'dark' && document.querySelector('.agree input') !== null");
      // Night theme, no novel open, terms not yet agreed: the agreement's check box has the field
      // colour (the engine's own is white); the chapters view is chosen but the welcome page shows, so
      // its disabled tab is not marked as the current one; the tab labels share the title's centre
      // line.
      const look = await script(
        app,
        `const style = (selector) => getComputedStyle(document.querySelector(selector));
         const middle = (selector) => {
           const range = document.createRange();
           range.selectNodeContents(document.querySelector(selector));
           const box = range.getBoundingClientRect();
           return (box.top + box.bottom) / 2;
         };
         const chapters = document.querySelector('.header .tab-link[data-view=chapters]');
         return {
           box: style('.agree input[type=checkbox]').backgroundColor,
           field: style('body').backgroundColor,
           chapters: [chapters.disabled, chapters.classList.contains('active'), chapters.getAttribute('aria-current'), style('.header .tab-link[data-view=chapters]').borderBottomColor],
           offset: middle('.header .tab-link[data-view=search]') - middle('.header .novel-title'),
         };`,
      );
      const field = 'rgb(37, 46, 61)'; // the night theme's --bg-primary
      assert.deepEqual(look, { box: field, field, chapters: [true, false, null, 'rgba(0, 0, 0, 0)'], offset: look.offset });
      assert.ok(Math.abs(look.offset) < 0.5, `tab labels ${look.offset}px off the title's centre line`);
      await click(app, '.sidebar .buttons button');
      await waitFor(app, "return document.documentElement.className === 'third'");
      assert.equal(await script(app, "return localStorage.getItem('theme')"), 'third');
      await app.screenshot('startup-english-third');
    } finally {
      await app.stop();
    }

    // The boot script puts the stored theme and direction on the page before any module runs.
    const again = await startApp({ dataHome });
    try {
      await again.waitUntilShown();
      assert.equal(await script(again, 'return document.documentElement.className'), 'third');
      assert.equal(await script(again, 'return document.documentElement.dir'), 'ltr');
      await waitFor(again, "return document.querySelector('.sidebar') !== null");
      assert.equal(await script(again, "return document.querySelector('.picker')"), null);
    } finally {
      await again.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
});

test('the novels of the interface language load into the sidebar', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    assert.equal((await app.invoke('create_novel', { title: 'رواية الاختبار', language: 'ar' })).ok, true);
    assert.equal((await app.invoke('create_novel', { title: 'English one', language: 'en' })).ok, true);
    // Reloading after the script has returned: a reload inside it ends the script's frame.
    await script(app, "localStorage.setItem('lang', 'ar'); window.__beforeReload = true; setTimeout(() => location.reload(), 0)");
    await waitFor(app, "return !window.__beforeReload && document.querySelectorAll('.sidebar [data-novel-id]').length > 0");
    const titles = await script(app, "return [...document.querySelectorAll('.sidebar [data-novel-id] .title')].map((e) => e.textContent.trim())");
    assert.deepEqual(titles, ['رواية الاختبار']);
    await app.screenshot('startup-novel-list');
  } finally {
    await app.stop();
  }
});
