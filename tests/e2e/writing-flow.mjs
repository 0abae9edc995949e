// Steps shared by the writing runs: page helpers and the whole flow (novel, two chapters, a chapter
// drag, paragraphs, edits, versions, a restart in the night theme), run once per interface language.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startApp } from './harness.mjs';

export const script = (app, code, ...args) => app.driver.executeScript(code, ...args);
// A script may meet the page while it reloads; that reading counts as "not yet".
export const waitFor = (app, code, timeout = 30000) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), timeout);

// Sets a text field's value the way typing does, so the page's bindings see it.
export const type = (app, selector, text) =>
  script(
    app,
    `const field = document.querySelector(arguments[0]);
     field.focus();
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    text,
  );
export const key = (app, selector, keyName, ctrl = false) =>
  script(
    app,
    `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: arguments[1], ctrlKey: arguments[2], bubbles: true }))`,
    selector,
    keyName,
    ctrl,
  );
export const clickText = (app, selector, text) =>
  script(
    app,
    `const hit = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
     if (!hit) throw new Error('nothing to click: ' + arguments[1]);
     hit.click();`,
    selector,
    text,
  );

// A novel of one chapter of `count` paragraphs (1,000 by default), imported in one call: the long
// chapter the writing runs share. Paragraph n reads "n. " and `text`; the paragraphs numbered in
// `marked` end with " " and `mark`. Returns the ids and titles.
export async function importLongChapter(app, { language, text, count = 1000, mark = '', marked = [] }) {
  const title = `${language === 'ar' ? 'رواية طويلة' : 'A long novel'} ${count}`;
  const chapterTitle = language === 'ar' ? 'فصل طويل' : 'A long chapter';
  const lines = ['###NOVEL', title, '###CHAPTER', chapterTitle];
  for (let number = 1; number <= count; number++) lines.push('###PARAG', `${number}. ${text}${marked.includes(number) ? ` ${mark}` : ''}`);
  const answer = await app.invoke('import_novel', { content: `${lines.join('\n')}\n`, novelType: 'import', language });
  assert.ok(answer.ok && answer.value.success, JSON.stringify(answer).slice(0, 300));
  const novelId = answer.value.data.novel_id;
  const chapterId = (await app.invoke('get_chapters', { novelId })).value.data[0].id;
  return { novelId, chapterId, title, chapterTitle };
}

// Opens the chapter from the chapter list and waits until every card is drawn.
export async function openLongChapter(app, chapterId, count = 1000) {
  await waitFor(app, `return document.querySelector('[data-chapter-id="${chapterId}"]') !== null`);
  await script(app, `document.querySelector('[data-chapter-id="${chapterId}"]').click()`);
  await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${count}`);
}

const texts = (app, selector) => script(app, `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, selector);

async function openNovel(app, title) {
  await waitFor(app, `return [...document.querySelectorAll('.sidebar [data-novel-id] .title')].some((e) => e.textContent.includes(${JSON.stringify(title)}))`);
  await clickText(app, '.sidebar [data-novel-id] .title', title);
  await waitFor(app, "return document.querySelector('.chapter-list') !== null");
}

async function openChapter(app, title) {
  await clickText(app, '[data-chapter-id]', title);
  await waitFor(app, "return document.querySelector('.paragraph-input') !== null");
}

// Opens the edit page of the first paragraph, or of the paragraph `id`.
async function openEditor(app, words, id = null) {
  if (id === null) await clickText(app, '[data-paragraph-id] .btn-icon', words.edit);
  else
    await script(
      app,
      `[...document.querySelectorAll('[data-paragraph-id="' + arguments[0] + '"] .btn-icon')].find((b) => b.textContent.includes(arguments[1])).click()`,
      id,
      words.edit,
    );
  await waitFor(app, "return document.querySelector('.edit-page textarea') !== null");
}

// A paragraph card's distance from the top of the main area, or null while it is not shown.
const cardTop = (app, id) =>
  script(
    app,
    `const card = document.querySelector('[data-paragraph-id="' + arguments[0] + '"]');
     return card ? card.getBoundingClientRect().top - document.querySelector('.main').getBoundingClientRect().top : null`,
    id,
  );
const frames = (app) => app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
// How many animation frames the page asks for within `ms`.
const framesAsked = (app, ms) =>
  app.driver.executeAsyncScript(
    `const [ms, done] = arguments;
     const ask = window.requestAnimationFrame;
     let asked = 0;
     window.requestAnimationFrame = (callback) => ((asked += 1), ask.call(window, callback));
     setTimeout(() => ((window.requestAnimationFrame = ask), done(asked)), ms);`,
    ms,
  );
// Waits until the page has drawn what it had to draw and asks for no more frames.
const idle = (app) => app.driver.wait(async () => (await framesAsked(app, 500)) === 0, 10000, 'the page asks for no frames while idle');

// Opens the edit page of a paragraph far down a long chapter, leaves it with `button` (after typing
// `edited`, if given) and finds the paragraph where it was.
async function editInPlace(app, words, id, button, edited) {
  await script(app, `document.querySelector('[data-paragraph-id="' + arguments[0] + '"]').scrollIntoView({ block: 'center' })`, id);
  await frames(app);
  const before = await cardTop(app, id);
  const scrolled = await script(app, "return document.querySelector('.main').scrollTop");
  assert.ok(scrolled > 2000, `the list is scrolled (${scrolled})`);
  await openEditor(app, words, id);
  if (edited) await type(app, '.edit-page textarea', edited);
  await clickText(app, '.bottom-bar .btn-std', button);
  await waitFor(app, `return document.querySelector('[data-paragraph-id="${id}"]') !== null`);
  await idle(app);
  if (edited) assert.equal(await script(app, `return document.querySelector('[data-paragraph-id="${id}"] .text').textContent`), edited);
  const after = await cardTop(app, id);
  assert.ok(Math.abs(after - before) <= 2, `paragraph ${id} at ${after} px, was at ${before} px`);
}

// Scrolled to the very end of a long chapter, the paragraph `id` near the end is made one word
// (`whileEditing` runs on its edit page): the place the list was left at lies past its new end.
async function shortenAtEnd(app, words, id, word, whileEditing = async () => {}) {
  await waitFor(app, `return document.querySelector('[data-paragraph-id="${id}"]') !== null`);
  await script(app, "const main = document.querySelector('.main'); main.scrollTop = main.scrollHeight");
  await frames(app);
  await openEditor(app, words, id);
  await type(app, '.edit-page textarea', word);
  await whileEditing();
  await clickText(app, '.bottom-bar .btn-std', words.save);
  await waitFor(app, `return document.querySelector('[data-paragraph-id="${id}"] .text')?.textContent === ${JSON.stringify(word)}`);
}

async function saveEdit(app, words, expected) {
  await clickText(app, '.bottom-bar .btn-std', words.save);
  await waitFor(app, `return document.querySelector('[data-paragraph-id] .text')?.textContent === ${JSON.stringify(expected)}`);
}

// `words` holds the interface texts the flow clicks and reads, `text` the author's texts.
// `shot(name)` names a screenshot. The first start is light, the second dark.
export async function writeNovel({ lang, dir, words, text, shot }) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-writing-'));
  try {
    const app = await startApp({ dataHome });
    try {
      await app.waitUntilShown();
      // Reloading after the script has returned: a reload inside it ends the script's frame.
      await script(app, 'localStorage.setItem("lang", arguments[0]); window.__beforeReload = true; setTimeout(() => location.reload(), 0)', lang);
      await waitFor(app, "return !window.__beforeReload && document.querySelector('.welcome input[type=checkbox]') !== null");
      assert.equal(await script(app, 'return document.documentElement.getAttribute("dir")'), dir);

      // Agreement unlocks the sidebar and the header.
      assert.equal(await script(app, "return document.querySelector('.list-header .btn-std').disabled"), true);
      await script(app, "document.querySelector('.welcome input[type=checkbox]').click()");
      await clickText(app, '.welcome .btn-std', words.agree);
      await waitFor(app, "return !document.querySelector('.list-header .btn-std').disabled");

      // A novel through the sidebar form.
      await script(app, "document.querySelector('.list-header .btn-std').click()");
      await waitFor(app, "return document.querySelector('.sidebar .form input') !== null");
      await type(app, '.sidebar .form input', text.novel);
      await key(app, '.sidebar .form input', 'Enter');
      await openNovel(app, text.novel);

      // Two chapters through the dialog, numbered in order.
      for (const [index, title] of text.chapters.entries()) {
        await clickText(app, '.chapter-list .page-bar .btn-std', words.newChapter);
        await waitFor(app, "return document.querySelector('.drawer input') !== null");
        await type(app, '.drawer input', title);
        await key(app, '.drawer input', 'Enter');
        await waitFor(app, `return document.querySelectorAll('[data-chapter-id]').length === ${index + 1} && !document.querySelector('.drawer')`);
      }
      assert.deepEqual(await texts(app, '[data-chapter-id] .pill'), ['1', '2']);
      await shot(app, 'chapter-list');

      // Dragging the second chapter by its handle onto the first puts it first.
      const centre = (selector) =>
        script(app, `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`, selector);
      const [fromX, fromY] = await centre('[data-chapter-id]:nth-of-type(2) .handle');
      const [toX, toY] = await centre('[data-chapter-id]:nth-of-type(1) .title');
      await app.driver
        .actions({ async: true })
        .move({ x: fromX, y: fromY })
        .press()
        .move({ x: toX, y: toY, duration: 200 })
        .release()
        .perform();
      await waitFor(app, `return document.querySelector('[data-chapter-id] .title')?.textContent.includes(${JSON.stringify(text.chapters[1])})`);
      assert.deepEqual(await texts(app, '[data-chapter-id] .pill'), ['1', '2']);

      // Three paragraphs, saved with Ctrl+Enter.
      await openChapter(app, text.chapters[0]);
      for (const paragraph of text.paragraphs) {
        const before = await script(app, "return document.querySelectorAll('[data-paragraph-id]').length");
        await type(app, '.paragraph-input', paragraph);
        await key(app, '.paragraph-input', 'Enter', true);
        await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${before + 1}`);
      }
      assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), '');
      // Author text stays text: the tag is shown, not applied.
      assert.equal(await script(app, "return document.querySelector('[data-paragraph-id] .text b')"), null);
      await shot(app, 'paragraphs');

      // Deleting the second renumbers the rest 1, 2 and stores that order.
      await script(app, "document.querySelectorAll('[data-paragraph-id]')[1].querySelector('[data-delete]').click()");
      await script(app, "document.querySelector('.pair .confirm').click()");
      await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 2");
      assert.deepEqual(await texts(app, '[data-paragraph-id] .number'), [`${words.paragraph} 1`, `${words.paragraph} 2`]);
      const chapters = await app.invoke('get_chapters', { novelId: (await app.invoke('get_novels')).value.data[0].id });
      const chapterId = chapters.value.data.find((chapter) => chapter.title === text.chapters[0]).id;
      const storedNumbers = async () =>
        (await app.invoke('get_paragraphs', { chapterId })).value.data.map((p) => p.paragraph_number);
      await app.driver.wait(async () => JSON.stringify(await storedNumbers()) === '[1,2]', 30000);
      assert.equal(await script(app, "return document.querySelector('.new-card .number').textContent.trim()"), `${words.paragraph} 3`);

      // Two edits of the first paragraph keep both earlier texts as versions.
      const [first, second] = text.edits;
      await openEditor(app, words);
      await shot(app, 'editor');
      await type(app, '.edit-page textarea', first);
      await saveEdit(app, words, first);
      await openEditor(app, words);
      await type(app, '.edit-page textarea', second);
      await saveEdit(app, words, second);

      await openEditor(app, words);
      await clickText(app, '.edit-page .page-bar .btn-std', words.versions);
      await waitFor(app, "return document.querySelectorAll('.version .old').length === 2");
      assert.deepEqual((await texts(app, '.version .old')).sort(), [text.paragraphs[0], first].sort());
      await shot(app, 'versions');

      // Restoring the original puts it in the editor; saving makes it the paragraph's text.
      await script(
        app,
        `[...document.querySelectorAll('.version')].find((v) => v.querySelector('.old').textContent === arguments[0]).querySelector('.btn-std').click()`,
        text.paragraphs[0],
      );
      await waitFor(app, "return document.querySelector('.version') === null");
      assert.equal(await script(app, "return document.querySelector('.edit-page textarea').value"), text.paragraphs[0]);
      await saveEdit(app, words, text.paragraphs[0]);

      // A chapter of 1,000 paragraphs of a few lines each: leaving the edit page (cancel, or save
      // with a longer text) shows the paragraph where it was in the list, not the top of the
      // chapter, once the list is drawn and the page idle.
      const mark = 'zanzibarite';
      const long = await importLongChapter(app, { language: lang, text: Array(12).fill(text.paragraphs[2]).join(' '), mark, marked: [2, 3] });
      await script(app, 'window.__beforeReload = true; setTimeout(() => location.reload(), 0)');
      await waitFor(app, 'return !window.__beforeReload');
      await openNovel(app, long.title);
      await openLongChapter(app, long.chapterId);
      const paragraphs = (await app.invoke('get_paragraphs', { chapterId: long.chapterId })).value.data;
      const farId = paragraphs.find((p) => p.paragraph_number === 901).id;
      await editInPlace(app, words, farId, words.cancel);
      await editInPlace(app, words, farId, words.save, Array(3).fill(text.edits[0]).join('\n'));

      // The last paragraph made one word: back on the list, the page stands at its end and goes
      // idle, and a move of the page's own (scrollTop = 0) stays.
      const idOf = (number) => paragraphs.find((p) => p.paragraph_number === number).id;
      const word = text.paragraphs[0].split(' ')[0];
      await shortenAtEnd(app, words, idOf(1000), word);
      await idle(app);
      assert.equal(await script(app, "const main = document.querySelector('.main'); return main.scrollHeight - main.clientHeight - main.scrollTop <= 1"), true);
      await script(app, "document.querySelector('.main').scrollTop = 0");
      for (let i = 0; i < 5; i++) await frames(app);
      assert.equal(await script(app, "return document.querySelector('.main').scrollTop"), 0);
      // So again with the paragraph before it, the find bar opened on the edit page: back on the
      // list, its jump to a match near the top stays.
      await shortenAtEnd(app, words, idOf(999), word, async () => {
        await app.shell('key', { accelerator: '<Control>f' });
        await app.shell('find_text', { text: mark });
      });
      await app.shell('key', { accelerator: 'Return' });
      const matchShown = `const main = document.querySelector('.main').getBoundingClientRect();
        const card = window.getSelection().anchorNode?.parentElement?.closest('[data-paragraph-id]');
        const box = card?.getBoundingClientRect();
        return arguments[0].includes(Number(card?.dataset.paragraphId)) && box.top >= main.top && box.bottom <= main.bottom`;
      const matched = [idOf(2), idOf(3)];
      await app.driver.wait(async () => Boolean(await script(app, matchShown, matched)), 10000, 'a match near the top shown');
      for (let i = 0; i < 5; i++) await frames(app);
      assert.equal(await script(app, matchShown, matched), true, 'the match stays in sight');
      assert.equal((await app.shell('key', { accelerator: 'Escape' })).find.open, false);

      // The sidebar's theme button turns the night theme on; it is kept for the next start.
      assert.equal(await script(app, 'return document.documentElement.className'), '');
      await script(app, `document.querySelector('.sidebar [aria-label="${words.toDark}"]').click()`);
      await waitFor(app, "return document.documentElement.className === 'dark'");
    } finally {
      await app.stop();
    }

    // After a restart the chapters keep their dragged order and the paragraphs their new numbers.
    const again = await startApp({ dataHome });
    try {
      await again.waitUntilShown();
      assert.equal(await script(again, 'return document.documentElement.getAttribute("dir")'), dir);
      assert.equal(await script(again, 'return document.documentElement.className'), 'dark');
      await openNovel(again, text.novel);
      await waitFor(again, "return document.querySelectorAll('[data-chapter-id]').length === 2");
      assert.deepEqual(await texts(again, '[data-chapter-id] .pill'), ['1', '2']);
      assert.deepEqual(await texts(again, '[data-chapter-id] .title'), [text.chapters[1], text.chapters[0]]);
      await shot(again, 'chapter-list-dark');
      await openChapter(again, text.chapters[0]);
      await waitFor(again, "return document.querySelectorAll('[data-paragraph-id]').length === 2");
      assert.deepEqual(await texts(again, '[data-paragraph-id] .number'), [`${words.paragraph} 1`, `${words.paragraph} 2`]);
      assert.deepEqual(await texts(again, '[data-paragraph-id] .text'), [text.paragraphs[0], text.paragraphs[2]]);
      await openEditor(again, words);
      await shot(again, 'editor-dark');
    } finally {
      await again.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
}
