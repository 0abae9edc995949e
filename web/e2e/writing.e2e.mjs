// Writing in the application on the real executable: novel, chapter, paragraphs, edit, versions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startApp } from '../../tests/e2e/harness.mjs';

const script = (app, code, ...args) => app.driver.executeScript(code, ...args);
const waitFor = (app, code, timeout = 30000) => app.driver.wait(async () => Boolean(await script(app, code)), timeout);

// Sets a text field's value the way typing does, so the page's bindings see it.
const type = (app, selector, text) =>
  script(
    app,
    `const field = document.querySelector(arguments[0]);
     field.focus();
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    text,
  );
const key = (app, selector, keyName, ctrl = false) =>
  script(
    app,
    `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: arguments[1], ctrlKey: arguments[2], bubbles: true }))`,
    selector,
    keyName,
    ctrl,
  );
const clickText = (app, selector, text) =>
  script(
    app,
    `const hit = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
     if (!hit) throw new Error('nothing to click: ' + arguments[1]);
     hit.click();`,
    selector,
    text,
  );

test('write a novel: chapter, paragraphs, deletion renumbering, edit with a version', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    await script(app, "localStorage.setItem('lang', 'ar'); location.reload()");
    await waitFor(app, "return document.querySelector('.welcome input[type=checkbox]') !== null");

    // Agreement unlocks the sidebar and the header.
    assert.equal(await script(app, "return document.querySelector('.list-header .btn-std').disabled"), true);
    await script(app, "document.querySelector('.welcome input[type=checkbox]').click()");
    await clickText(app, '.welcome .btn-std', 'تم');
    await waitFor(app, "return !document.querySelector('.list-header .btn-std').disabled");

    // A novel through the sidebar form.
    await script(app, "document.querySelector('.list-header .btn-std').click()");
    await waitFor(app, "return document.querySelector('.sidebar .form input') !== null");
    await type(app, '.sidebar .form input', 'ليالي المدينة');
    await key(app, '.sidebar .form input', 'Enter');
    await waitFor(app, "return document.querySelector('.sidebar [data-novel-id] .title')?.textContent.includes('ليالي المدينة')");
    await script(app, "document.querySelector('.sidebar [data-novel-id] .title').click()");
    await waitFor(app, "return document.querySelector('.chapter-list') !== null");

    // A chapter through the dialog.
    await clickText(app, '.chapter-list .page-bar .btn-std', 'فصل جديد');
    await waitFor(app, "return document.querySelector('.drawer input') !== null");
    await type(app, '.drawer input', 'الفصل الأول');
    await key(app, '.drawer input', 'Enter');
    await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 1 && !document.querySelector('.drawer')");
    assert.equal(await script(app, "return document.querySelector('[data-chapter-id] .pill').textContent.trim()"), '1');
    await app.screenshot('writing-chapter-list');

    // Three paragraphs, saved with Ctrl+Enter.
    await script(app, "document.querySelector('[data-chapter-id]').click()");
    await waitFor(app, "return document.querySelector('.paragraph-input') !== null");
    for (const text of ['الفقرة الأولى من الحكاية.', 'الفقرة الثانية <b>ليست</b> وسماً.', 'الفقرة الثالثة.']) {
      const before = await script(app, "return document.querySelectorAll('[data-paragraph-id]').length");
      await type(app, '.paragraph-input', text);
      await key(app, '.paragraph-input', 'Enter', true);
      await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${before + 1}`);
    }
    assert.equal(await script(app, "return document.querySelector('.paragraph-input').value"), '');
    // Author text stays text: the tag is shown, not applied.
    assert.equal(await script(app, "return document.querySelector('[data-paragraph-id] .text b')"), null);
    await app.screenshot('writing-paragraphs');

    // Deleting the second renumbers the rest 1, 2 and stores that order.
    await script(app, "document.querySelectorAll('[data-paragraph-id]')[1].querySelector('[aria-label=\"🗑\"]').click()");
    await script(app, "document.querySelector('.pair .confirm').click()");
    await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 2");
    const shown = await script(app, "return [...document.querySelectorAll('[data-paragraph-id] .number')].map((e) => e.textContent.trim())");
    assert.deepEqual(shown, ['فقرة 1', 'فقرة 2']);
    // The list changes at once; the stored numbering follows when the order update returns.
    const chapters = await app.invoke('get_chapters', { novelId: (await app.invoke('get_novels')).value.data[0].id });
    const storedNumbers = async () =>
      (await app.invoke('get_paragraphs', { chapterId: chapters.value.data[0].id })).value.data.map((p) => p.paragraph_number);
    await app.driver.wait(async () => JSON.stringify(await storedNumbers()) === '[1,2]', 30000);
    assert.deepEqual(await storedNumbers(), [1, 2]);
    assert.equal(await script(app, "return document.querySelector('.new-card .number').textContent.trim()"), 'فقرة 3');

    // Edit the first paragraph; the old text becomes a version.
    await clickText(app, '[data-paragraph-id] .btn-icon', 'تعديل');
    await waitFor(app, "return document.querySelector('.edit-page textarea') !== null");
    await type(app, '.edit-page textarea', 'الفقرة الأولى بعد التعديل.');
    await clickText(app, '.bottom-bar .btn-std', 'حفظ');
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .text')?.textContent === 'الفقرة الأولى بعد التعديل.'");

    await clickText(app, '[data-paragraph-id] .btn-icon', 'تعديل');
    await waitFor(app, "return document.querySelector('.edit-page textarea') !== null");
    await clickText(app, '.edit-page .page-bar .btn-std', 'النسخ السابقة');
    await waitFor(app, "return document.querySelector('.version .old')?.textContent === 'الفقرة الأولى من الحكاية.'");
    await app.screenshot('writing-versions');
  } finally {
    await app.stop();
  }
});
