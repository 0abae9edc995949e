// The writing flow by keyboard alone, in the real window: agreeing, a novel, a chapter, two
// paragraphs, an edit, a restored version, the guide drawer, the unsaved-text question and the
// deletions, with Tab, Shift+Tab, Enter, Space, Escape and Ctrl+Enter only. Every control the
// flow uses is reached by Tab, is visible when focused, and drawers and dialogs take the focus
// and give it back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Key, startApp } from './harness.mjs';
import { importLongChapter, script, waitFor } from './writing-flow.mjs';

const keys = (app, ...sequence) => app.driver.actions({ async: true }).sendKeys(...sequence).perform();
const ctrlEnter = (app) =>
  app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
const shiftTab = (app) => app.driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

// What has the focus, for the failure messages.
const focused = (app) =>
  script(app, `const e = document.activeElement; return e ? e.tagName + ' ' + (e.className || '') + ' "' + (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 30) + '"' : 'nothing'`);
const focusIs = (app, selector) => script(app, `return document.activeElement?.matches(arguments[0]) ?? false`, selector);

// Presses Tab (or Shift+Tab) until the focused element matches `selector`; the element must then
// be visible: not transparent, not hidden, with a size.
async function tabTo(app, selector, { back = false, max = 80 } = {}) {
  for (let step = 0; step < max; step++) {
    if (await focusIs(app, selector)) {
      // A drawer may still be sliding in: give it its 280 ms.
      const visible = await app.driver.wait(() => script(
        app,
        `const e = document.activeElement; const r = e.getBoundingClientRect();
         let shown = r.width > 0 && r.height > 0;
         for (let n = e; n && shown; n = n.parentElement) {
           const s = getComputedStyle(n);
           if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) < 0.99) shown = false;
         }
         return shown`,
      ), 2000).catch(() => false);
      assert.ok(visible, `${selector} is focused but not visible`);
      return;
    }
    if (back) await shiftTab(app);
    else await keys(app, Key.TAB);
  }
  assert.fail(`Tab never reached ${selector}; the focus is on ${await focused(app)}`);
}

async function waitForFocus(app, selector, what) {
  await app.driver
    .wait(async () => focusIs(app, selector).catch(() => false), 10000)
    .catch(async () => assert.fail(`${what}: the focus is on ${await focused(app)}`));
}

test('the whole writing flow without the mouse', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    await script(app, 'localStorage.setItem("lang", "ar"); window.__beforeReload = true; setTimeout(() => location.reload(), 0)');
    await waitFor(app, "return !window.__beforeReload && document.querySelector('.welcome input[type=checkbox]') !== null");

    // Agreement: the box with Space, then its button with Enter.
    await tabTo(app, '.welcome input[type=checkbox]');
    await keys(app, Key.SPACE);
    await tabTo(app, '.welcome .btn-std');
    await keys(app, Key.ENTER);
    await waitFor(app, "return !document.querySelector('.list-header .btn-std').disabled");

    // A novel: the "+" button opens the form with the focus in its field.
    await tabTo(app, '.list-header .btn-std', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.sidebar .form input', 'the new-novel field');
    await keys(app, 'Chapter of Night: ليل المدينة', Key.ENTER);
    await waitFor(app, "return document.querySelector('.sidebar [data-novel-id] .title') !== null");

    // Its row: its actions show while the keyboard is inside it; Enter opens it.
    await tabTo(app, '.sidebar [data-novel-id] .title');
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.sidebar [data-novel-id] .row-actions')).opacity"), '1');
    await tabTo(app, '.sidebar [data-novel-id] [data-delete]');
    await tabTo(app, '.sidebar [data-novel-id] .title', { back: true });
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('.chapter-list') !== null");

    // A chapter through its drawer: the focus goes into the drawer's field and comes back.
    await tabTo(app, '.chapter-list .page-bar .btn-std');
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.drawer input', 'the chapter title field');
    await keys(app, 'Chapter 3: العودة', Key.ENTER);
    await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 1 && !document.querySelector('.drawer')");
    await waitForFocus(app, '.chapter-list .page-bar .btn-std', 'back on the add button');

    // The chapter row: its rename and delete buttons are reachable; Enter on the row opens it.
    await tabTo(app, '[data-chapter-id]');
    await tabTo(app, '[data-chapter-id] [data-delete]');
    await tabTo(app, '[data-chapter-id]', { back: true });
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('.paragraph-input') !== null");

    // Two paragraphs, each saved with Ctrl+Enter in the box.
    await tabTo(app, '.paragraph-input');
    for (const [index, text] of ['اللَّيْلُ هادئاً جداً.', 'الفقرة الثانية.'].entries()) {
      await keys(app, text);
      await ctrlEnter(app);
      await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${index + 1}`);
    }
    assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), '');

    // Unsaved text and a move: the question takes the focus; Escape keeps the text and the place.
    await keys(app, 'نص لم يُحفظ');
    await tabTo(app, '.tabs [data-view="chapters"]', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '[role=alertdialog] .stay', 'the unsaved-text question');
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('[role=alertdialog]') === null");
    await waitForFocus(app, '.tabs [data-view="chapters"]', 'back on the tab');
    assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), 'نص لم يُحفظ');
    await tabTo(app, '.paragraph-input');
    await app.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
    await waitFor(app, "return document.querySelector('.paragraph-input').value === ''");

    // The edit button of the first paragraph shows when focused; the edit page takes the focus.
    await tabTo(app, '[data-paragraph-id]:first-of-type .row-actions button:not(:disabled)', { back: true });
    await tabTo(app, '[data-paragraph-id]:first-of-type [data-delete]');
    await tabTo(app, '[data-paragraph-id]:first-of-type .row-actions button:nth-of-type(3)', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.edit-page textarea', 'the edit page text box');
    await keys(app, ' تعديل');
    await ctrlEnter(app);
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .text')?.textContent === 'اللَّيْلُ هادئاً جداً. تعديل'");

    // The versions drawer: in and out with Escape, then a restore with Enter and a save.
    await tabTo(app, '[data-paragraph-id]:first-of-type .row-actions button:nth-of-type(3)');
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.edit-page textarea', 'the edit page text box');
    await tabTo(app, '.edit-page .page-bar .btn-std:nth-of-type(2)', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.drawer *', 'inside the versions drawer');
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('.drawer') === null");
    await waitForFocus(app, '.edit-page .page-bar .btn-std:nth-of-type(2)', 'back on the versions button');
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('.version .btn-std') !== null");
    await tabTo(app, '.version .btn-std');
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('.drawer') === null");
    assert.equal(await script(app, "return document.querySelector('.edit-page textarea').value"), 'اللَّيْلُ هادئاً جداً.');
    await ctrlEnter(app);
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .text')?.textContent === 'اللَّيْلُ هادئاً جداً.'");

    // The guide drawer from the sidebar: focus in, Escape, focus back on its button.
    await tabTo(app, '.sidebar .buttons .btn-icon:nth-of-type(4)', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.drawer *', 'inside the guide drawer');
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('.drawer') === null");
    await waitForFocus(app, '.sidebar .buttons .btn-icon:nth-of-type(4)', 'back on the guide button');

    // Deleting the second paragraph: the confirmation takes the focus on its safe answer.
    await tabTo(app, '[data-paragraph-id]:nth-of-type(2) [data-delete]');
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.pair .cancel', 'the cancel of the confirmation');
    await shiftTab(app);
    assert.ok(await focusIs(app, '.pair .confirm'));
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 1");

    // Deleting the novel says what goes with it before it goes.
    await tabTo(app, '.sidebar [data-novel-id] [data-delete]', { back: true });
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.sidebar .pair .cancel', 'the cancel of the novel confirmation');
    await waitFor(app, "return document.querySelector('.sidebar .del-summary')?.textContent.includes('فصل واحد')");
    const summary = await script(app, "return document.querySelector('.sidebar .del-summary').textContent");
    const novelId = (await app.invoke('get_novels')).value.data[0].id;
    const words = (await app.invoke('get_chapters', { novelId })).value.data[0].word_count;
    assert.ok(words >= 3 && words <= 10, `${words} words`);
    assert.equal(summary, `يُحذف معها فصل واحد وفقرة واحدة و${words} كلمات.`);
    await app.screenshot('keys-ar-delete-novel');
    await shiftTab(app);
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('.sidebar [data-novel-id]') === null");
    assert.equal((await app.invoke('get_novels')).value.data.length, 0);
  } finally {
    await app.stop();
  }
});

test('a chapter of 1,000 paragraphs by keyboard: the focus goes in while the rest is drawn and stays', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    const long = await importLongChapter(app, { language: 'ar', text: 'نص الفقرة في فصل طويل.' });
    await script(app, `localStorage.setItem('lang', 'ar'); localStorage.setItem('terms_agreed', 'true');
      window.__beforeReload = true; setTimeout(() => location.reload(), 0)`);
    await waitFor(app, "return !window.__beforeReload && document.querySelector('.sidebar [data-novel-id] .title') !== null");
    await tabTo(app, '.sidebar [data-novel-id] .title');
    await keys(app, Key.ENTER);
    await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");
    await tabTo(app, '[data-chapter-id]');
    await keys(app, Key.ENTER);

    // Into the second paragraph's actions as soon as the first cards are there; the focus stays on
    // its edit button while the other cards are drawn after it.
    await waitFor(app, "return document.querySelector('[data-paragraph-id]:nth-of-type(2)') !== null");
    await tabTo(app, '[data-paragraph-id]:nth-of-type(2) .row-actions button:nth-of-type(3)');
    await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 1000");
    assert.ok(await focusIs(app, '[data-paragraph-id]:nth-of-type(2) .row-actions button:nth-of-type(3)'), `the focus is on ${await focused(app)}`);
    await keys(app, Key.ENTER);
    await waitForFocus(app, '.edit-page textarea', 'the edit page text box');
    await keys(app, ' تعديل');
    await ctrlEnter(app);
    await waitFor(app, "return document.querySelector('[data-paragraph-id]:nth-of-type(2) .text')?.textContent === '2. نص الفقرة في فصل طويل. تعديل'");
    const stored = (await app.invoke('get_paragraphs', { chapterId: long.chapterId })).value.data;
    assert.equal(stored.find((p) => p.paragraph_number === 2).text, '2. نص الفقرة في فصل طويل. تعديل');
  } finally {
    await app.stop();
  }
});
