// The critique page and the critique review table in the real window, with a tiny model written
// at test time: a chapter critique runs to its final assessment while navigation stays locked
// (header, sidebar, context menu), is saved, shows in the review table, is skipped (and so left
// out of the export tree) and deleted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { freshScenario, reloadWith, startModelApp, waitFor, writeModel } from './flows.mjs';
import { clickText, script } from './writing-flow.mjs';

const LONG = 240000; // a whole run on a loaded machine

const critiquesOf = async (app, novelId) =>
  (await app.invoke('list_critiques_for_review', { novelId, q: '', limit: 50, offset: 0 })).value.data;

// Every critique id in the export tree of the novel.
async function exportedCritiqueIds(app, novelId) {
  const tree = (await app.invoke('get_export_data', { novelId, lang: 'en' })).value;
  const ids = [];
  const walk = (value, key) => {
    if (Array.isArray(value)) value.forEach((item) => walk(item, key));
    else if (value && typeof value === 'object') {
      if (/critique/i.test(key ?? '') && typeof value.id === 'number') ids.push(value.id);
      for (const [name, inner] of Object.entries(value)) walk(inner, /critique/i.test(key ?? '') ? key : name);
    }
  };
  walk(tree, '');
  return ids;
}

// One application for both runs, each with a model of its own.
let app;
before(async () => {
  app = await startModelApp();
});
after(() => app?.stop());

// Two novels, the first with a chapter of three short paragraphs; the page reloaded in English
// with the model named for loading; the critique page at the chapter level with the chapter
// chosen, once the model is ready.
async function openChapterLevel(app, model) {
  await freshScenario(app);
  const novel = (await app.invoke('create_novel', { title: 'Dunes', language: 'en' })).value.data;
  const other = (await app.invoke('create_novel', { title: 'Other', language: 'en' })).value.data;
  const chapter = (await app.invoke('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'Storm' })).value.data;
  for (const [index, text] of ['The wind rose.', 'Sand hid the road.', 'They waited till dawn.'].entries()) {
    await app.invoke('create_paragraph', { chapterId: chapter.id, paragraphNumber: index + 1, text });
  }

  await reloadWith(app, { lang: 'en', terms_agreed: 'true', activeModel: model }, {
    ready: `document.querySelector('.sidebar [data-novel-id="${other.id}"]') !== null`,
  });
  await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').click()`);
  await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 1");
  await clickText(app, '.header button.tab-link[data-view]', 'Critique');
  await waitFor(app, "return document.querySelector('.critique-page') !== null");

  await script(app, "document.querySelector('[data-level=chapter]').click()");
  await waitFor(app, "return document.querySelector('.critique-page .select .field') !== null");
  await script(app, "document.querySelector('.critique-page .select .field').click()");
  await clickText(app, '.critique-page .select .row', '1 — Storm');
  await waitFor(app, "return document.querySelector('.critique-page .start').disabled === false", LONG);
  return { novel, other, chapter };
}

test('critique: a chapter critique runs locked to its final assessment, is saved, reviewed, skipped and deleted', async () => {
  // Answers end when the sampler happens to pick an end token: a few hundred characters on
  // average, so that the notes fit the model's context as the text of the final step.
  const model = writeModel(app.dataHome, 'random', 'tiny-random.gguf');

  const { novel, other, chapter } = await openChapterLevel(app, model);

  await app.screenshot('critique-form');

  // Started: checked within the same task (microtasks only), before any answer can arrive,
  // every way out is locked.
  const locks = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const settle = async () => { for (let i = 0; i < 20; i++) await Promise.resolve(); };
    (async () => {
      document.querySelector('.critique-page .start').click();
      await settle();
      const other = document.querySelector('.sidebar [data-novel-id="${other.id}"]');
      const state = {
        tabs: [...document.querySelectorAll('.header button.tab-link[data-view]')].map((tab) => tab.disabled),
        current: [...document.querySelectorAll('.header button.tab-link[aria-current=page]')].map((tab) => [
          tab.dataset.view,
          getComputedStyle(tab).borderBottomColor !== 'rgba(0, 0, 0, 0)',
        ]),
        title: document.querySelector('.header .novel-title').disabled,
        otherRow: other.classList.contains('locked'),
        myNovels: document.querySelector('.sidebar .my-novels').disabled,
      };
      other.querySelector('.title').click();
      document.querySelector('.sidebar .my-novels').click();
      window.dispatchEvent(new MouseEvent('contextmenu', { clientX: 40, clientY: 40 }));
      await settle();
      const items = [...document.querySelectorAll('.menu .item')];
      state.menu = items.map((item) => item.disabled);
      items[0].click();
      await settle();
      state.stillHere = document.querySelector('.critique-page') !== null;
      state.running = document.querySelector('.critique-page .cancel') !== null;
      done(state);
    })();`);
  assert.equal(locks.running, true, 'the run is still going');
  assert.ok(locks.tabs.length > 0 && locks.tabs.every(Boolean), 'every header tab is disabled');
  assert.deepEqual(locks.current, [['critique', true]], 'the critique tab stays underlined as the current one');
  assert.equal(locks.title, true);
  assert.equal(locks.otherRow, true);
  assert.equal(locks.myNovels, true);
  assert.ok(locks.menu.length > 0 && locks.menu.every(Boolean), 'every context menu item is disabled');
  assert.equal(locks.stillHere, true);
  await script(app, "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
  assert.equal(await script(app, "return document.querySelector('.sidebar [data-novel-id].current .title').textContent.trim()"), 'Dunes');

  // Three notes, then the final assessment; the locks go with the run.
  await waitFor(app, "return document.querySelector('.critique-page [data-kind=final][data-status=done]') !== null && !document.querySelector('.critique-page .cancel')", LONG);
  assert.deepEqual(
    await script(app, "return [...document.querySelectorAll('.critique-page .card')].map((card) => card.dataset.kind)"),
    ['note', 'note', 'note', 'final'],
  );
  assert.match(await script(app, "return document.querySelector('[data-kind=final] .head').textContent"), /Criterion: Narrative Structure and Story Arc/);
  assert.equal(await script(app, "return [...document.querySelectorAll('.header button.tab-link[data-view]')].some((tab) => tab.disabled)"), false);
  // An assessment that happens to be empty is written again.
  for (let attempt = 0; attempt < 3; attempt++) {
    if (await script(app, "return document.querySelector('[data-kind=final] .body').textContent.trim() !== ''")) break;
    await script(app, "document.querySelector('[data-kind=final] .regen').click()");
    await waitFor(app, "return document.querySelector('[data-kind=final]:not(.regenning)') !== null && document.querySelector('.critique-page .save').disabled === false", LONG);
  }
  const finalText = await script(app, "return document.querySelector('[data-kind=final] .body').textContent.trim()");
  assert.notEqual(finalText, '');
  await app.screenshot('critique-done');

  // Saved: every card with text becomes a critique of the chapter.
  await script(app, "document.querySelector('.critique-page .save').click()");
  await waitFor(app, "return document.querySelector('.critique-page .save').textContent.includes('Saved')");
  const stored = await critiquesOf(app, novel.id);
  assert.ok(stored.length >= 1 && stored.length <= 4);
  assert.ok(stored.every((row) => row.ctype === 'chapter_critique' && row.chapter_id === chapter.id && row.label === 'Narrative Structure and Story Arc'));
  const final = stored.find((row) => row.para_id === null);
  assert.ok(final, 'the final assessment is stored without a paragraph');

  // The review table: the critique tab of the search page.
  await clickText(app, '.header button.tab-link[data-view]', 'Search');
  await waitFor(app, "return document.querySelector('.search-page [data-tab=critique]') !== null");
  await script(app, "document.querySelector('.search-page [data-tab=critique]').click()");
  await waitFor(app, `return document.querySelectorAll('[data-critique-id]').length === ${stored.length}`);
  const row = `[data-critique-id="${final.id}"]`;
  assert.match(await script(app, `return document.querySelector('${row} .statement').textContent`), /Storm — Final evaluation/);

  // Skipped: left out of the export tree.
  assert.ok((await exportedCritiqueIds(app, novel.id)).includes(final.id));
  await script(app, `document.querySelector('${row} input[type=checkbox]').click()`);
  await waitFor(app, `return document.querySelector('${row} input[type=checkbox]').checked`);
  assert.equal((await critiquesOf(app, novel.id)).find((each) => each.id === final.id).skipped, 1);
  assert.equal((await exportedCritiqueIds(app, novel.id)).includes(final.id), false);

  // Read in the side panel, then deleted: the panel closes and the row is gone.
  await script(app, `document.querySelector('${row} .statement').click()`);
  await waitFor(app, `return document.querySelector('[data-critique-panel="${final.id}"]') !== null`);
  await app.screenshot('critique-review-panel');
  await script(app, "document.querySelector('.drawer .close').click()");
  await waitFor(app, "return document.querySelector('[data-critique-panel]') === null");
  await script(app, `document.querySelector('${row} .delete').click()`);
  await waitFor(app, `return document.querySelector('${row} .confirm') !== null`);
  await script(app, `document.querySelector('${row} .confirm').click()`);
  await waitFor(app, `return document.querySelector('${row}') === null && document.querySelectorAll('[data-critique-id]').length === ${stored.length - 1}`);
  assert.equal((await critiquesOf(app, novel.id)).some((each) => each.id === final.id), false);
});

test('critique: cancelling a run stops its step and starts no other, and a second run cancels alike', async () => {
  // Answers that never end on their own: each runs to the generation cap unless cancelled.
  const model = writeModel(app.dataHome, 'never', 'tiny-never.gguf');
  const { novel } = await openChapterLevel(app, model);
  // A step that reaches the generation cap before the click lets the run go on to its next card:
  // the cancel line goes to the card being written, which is the last one.
  const lastCard = "[...document.querySelectorAll('.critique-page .card .body')].at(-1)";
  const cardCount = "return document.querySelectorAll('.critique-page .card').length";

  for (const round of [1, 2]) {
    await script(app, "document.querySelector('.critique-page .start:not(:disabled)').click()");
    await waitFor(app, `return [...document.querySelectorAll('.critique-page .card')].at(-1)?.dataset.status === 'streaming' && ${lastCard}.textContent.length > 20`, LONG);
    await script(app, "document.querySelector('.critique-page .cancel').click()");
    await waitFor(app, "return document.querySelector('.critique-page .cancel') === null");
    // The random answer can leave a block open (a code fence), whose text ends in a newline.
    const cancelled = await script(app, `return ${lastCard}.textContent`);
    assert.match(cancelled.trimEnd(), /— Cancelled —$/, `round ${round}: …${cancelled.slice(-120)}`);
    // Nothing follows: no further card, no more text in the cancelled one.
    const cards = await script(app, cardCount);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await script(app, cardCount), cards);
    assert.equal(await script(app, `return ${lastCard}.textContent`), cancelled);
    await script(app, "document.querySelector('.critique-page .settings').click()");
  }
  assert.equal((await critiquesOf(app, novel.id)).length, 0);
});
