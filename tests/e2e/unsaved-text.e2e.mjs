// Typed text and filed sections in the real window, in Arabic and English: the chapter rename
// dialog, the data form and the novel rename ask before Escape, a click beside them or the
// window's close throws typed text away, and the critique page's custom criterion before the
// window's close; an imported entry keeps its section as written: "Events" shows as stored, in
// grey, and its form preselects أحداث; a section outside the 16 is offered as stored, in grey.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { invokeData, reloadWith, script, waitFor } from './flows.mjs';
import { startApp } from './harness.mjs';
import { type } from './writing-flow.mjs';

const DATA =
  '###SECTION\nEvents\n###TITLE\nThe flight\n###CONTENT\nThe swallow stays behind for the prince.\n' +
  '###SECTION\nVillains\n###TITLE\nThe Mayor\n###CONTENT\nHe judges the statue by its shine.\n';

const escape = (app, selector) =>
  script(app, `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`, selector);
const clickBeside = (app) => script(app, "document.querySelector('.drawer').previousElementSibling.click()");
const question = "return document.querySelector('[role=alertdialog]') !== null";
const noQuestion = "return document.querySelector('[role=alertdialog]') === null";

// The question is on screen; `answer` is "stay" or "discard".
async function answerQuestion(app, answer) {
  await waitFor(app, question);
  await script(app, `document.querySelector('[role=alertdialog] .${answer}').click()`);
  await waitFor(app, noQuestion);
}

// Closing the window with typed text asks; staying keeps the window and the text.
async function closeAndStay(app, field, text) {
  await app.shell('close');
  await answerQuestion(app, 'stay');
  assert.equal(await app.waitForExit(300), false);
  assert.equal(await script(app, `return document.querySelector(arguments[0]).value`, field), text);
}

// A view of the header: its tab, or the same item of the header's menu when the tab is folded.
async function goToView(app, view) {
  await script(
    app,
    `const tab = document.querySelector('.header .tabs > [data-view=' + arguments[0] + ']');
     if (tab) tab.click();
     else document.querySelector('.header .tab-link.more').click();`,
    view,
  );
  await waitFor(app, `return document.querySelector('.header .tabs > [data-view=${view}].active, .header .menu [data-view=${view}]') !== null`);
  await script(app, `document.querySelector('.header .menu [data-view=${view}]')?.click()`);
}

const cases = [
  { lang: 'ar', theme: 'light', novel: 'الأمير السعيد', chapter: 'الفصل الأول', events: 'أحداث' },
  { lang: 'en', theme: 'dark', novel: 'The Happy Prince', chapter: 'Chapter one', events: 'Events' },
];

test('typed text asks before it goes and entries keep their sections, in Arabic and English', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    for (const { lang, theme, novel: title, chapter: chapterTitle, events } of cases) {
      const novel = await invokeData(app, 'create_novel', { title, language: lang });
      const chapter = await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: chapterTitle });
      assert.deepEqual(await invokeData(app, 'import_novel_data', { novelId: novel.id, lang, content: DATA }), { imported: 2, skipped: 0 });
      await reloadWith(app, { lang, theme, terms_agreed: 'true' });
      await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').click()`);
      await waitFor(app, `return document.querySelector('.chapter-list [data-chapter-id="${chapter.id}"]') !== null`);

      // The chapter rename dialog: the window's close and Escape ask; Discard keeps the old title.
      await script(app, `document.querySelector('[data-chapter-id="${chapter.id}"] .row-actions .btn-icon').click()`);
      await waitFor(app, "return document.querySelector('.drawer input') !== null");
      await type(app, '.drawer input', 'Not saved');
      await closeAndStay(app, '.drawer input', 'Not saved');
      await escape(app, '.drawer input');
      await answerQuestion(app, 'discard');
      await waitFor(app, "return document.querySelector('.drawer') === null");
      const chapters = await invokeData(app, 'get_chapters', { novelId: novel.id });
      assert.equal(chapters[0].title, chapterTitle);

      // The critique page's custom criterion, typed and not sent: the window's close asks, also
      // once the author has left the page.
      await goToView(app, 'critique');
      await waitFor(app, "return document.querySelector('.critique-page .custom-desc') !== null");
      await type(app, '.critique-page .custom-desc', 'Does every arc that opens close?');
      await closeAndStay(app, '.critique-page .custom-desc', 'Does every arc that opens close?');
      await goToView(app, 'search');
      await app.shell('close');
      await answerQuestion(app, 'stay');
      assert.equal(await app.waitForExit(300), false);

      // The data table: "Events" is kept as written and shown as stored, in grey, in both
      // languages; its form preselects the section whose English name it is; unchanged, Escape
      // closes without a question.
      await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
      await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
      await waitFor(app, "return document.querySelectorAll('.knowledge tr[data-id]').length === 2");
      const entries = await invokeData(app, 'get_knowledge_list', { novelId: novel.id, q: '', limit: 50, offset: 0 });
      const byTitle = Object.fromEntries(entries.map((entry) => [entry.title, entry]));
      assert.equal(byTitle['The flight'].section, 'Events');
      assert.deepEqual(
        await script(app, `const tag = document.querySelector('.knowledge tr[data-id="${byTitle['The flight'].id}"] .tag');
          return [tag.textContent, getComputedStyle(tag).backgroundColor]`),
        ['Events', 'rgb(229, 231, 235)'],
      );
      await script(app, `document.querySelector('.knowledge tr[data-id="${byTitle['The flight'].id}"]').click()`);
      await waitFor(app, "return document.querySelector('.drawer textarea') !== null");
      const chosen = () =>
        script(
          app,
          `const radio = document.querySelector('.drawer input[type=radio]:checked');
           return { value: radio.value, label: radio.closest('label').textContent.trim(), offered: document.querySelectorAll('.drawer input[type=radio]').length }`,
        );
      assert.deepEqual(await chosen(), { value: 'أحداث', label: events, offered: 16 });
      await escape(app, '.drawer textarea');
      await waitFor(app, "return document.querySelector('.drawer') === null");
      assert.equal(await script(app, noQuestion), true, 'no question for an unchanged entry');

      // A section outside the 16 is offered as stored, in grey, and kept when a sentence is added.
      await script(app, `document.querySelector('.knowledge tr[data-id="${byTitle['The Mayor'].id}"]').click()`);
      await waitFor(app, "return document.querySelector('.drawer textarea') !== null");
      assert.deepEqual(await chosen(), { value: 'Villains', label: 'Villains', offered: 17 });
      assert.equal(await script(app, "return getComputedStyle(document.querySelector('.drawer .choice.other .tag')).backgroundColor"), 'rgb(229, 231, 235)');
      await app.driver.sleep(300); // the drawer's slide
      await app.screenshot(`unsaved-text-section-${lang}-${theme}`);
      await type(app, '.drawer textarea', 'He judges the statue by its shine. He melts it down.');
      await script(app, "document.querySelector('.drawer .btn-std.primary').click()");
      await waitFor(app, "return document.querySelector('.drawer') === null");
      const mayor = (await invokeData(app, 'get_knowledge_list', { novelId: novel.id, q: 'Mayor', limit: 50, offset: 0 }))[0];
      assert.deepEqual([mayor.section, mayor.content], ['Villains', 'He judges the statue by its shine. He melts it down.']);

      // A new entry with a title and twelve words: a click beside the form, Escape and the
      // window's close each ask; only Discard drops it.
      await script(app, "document.querySelector('.search-page .add').click()");
      await waitFor(app, "return document.querySelector('.drawer textarea') !== null");
      await type(app, '.drawer input[type=text]', 'The Reed');
      await type(app, '.drawer textarea', 'A slender reed by the river whom the swallow courted all summer long');
      await app.driver.sleep(300);
      await clickBeside(app);
      await waitFor(app, question);
      await app.screenshot(`unsaved-text-question-${lang}-${theme}`);
      await answerQuestion(app, 'stay');
      await escape(app, '.drawer textarea');
      await answerQuestion(app, 'stay');
      await closeAndStay(app, '.drawer input[type=text]', 'The Reed');
      await clickBeside(app);
      await answerQuestion(app, 'discard');
      await waitFor(app, "return document.querySelector('.drawer') === null");
      assert.equal((await invokeData(app, 'get_knowledge_list', { novelId: novel.id, q: '', limit: 50, offset: 0 })).length, 2);

      // The novel's rename in the sidebar: the window's close and Escape ask.
      await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`);
      await waitFor(app, "return document.querySelector('.sidebar .form input') !== null");
      await type(app, '.sidebar .form input', 'Another name');
      await closeAndStay(app, '.sidebar .form input', 'Another name');
      await escape(app, '.sidebar .form input');
      await answerQuestion(app, 'discard');
      await waitFor(app, "return document.querySelector('.sidebar .form') === null");
      const novels = await invokeData(app, 'get_novels', {});
      assert.equal(novels.find((each) => each.id === novel.id).title, title);
    }
  } finally {
    await app.stop();
  }
});
