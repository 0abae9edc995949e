// The keyboard and the context menu in the real window, in each interface language, with a tiny
// model whose answers run on (written at test time by the tests' GGUF writer): the context menu
// opens toward the start side, its rows about 28 px high; Escape closes the result panel while
// its answer streams, and the answer is cancelled; Tab and Shift+Tab stay in the open chat panel
// while an answer streams, and the focus ring never frames the whole panel; the menu's, the
// result panel's and the chat panel's texts at 4.5:1 in the three themes.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { freshScenario, reloadWith, script, startModelApp, waitFor, writeModel } from './flows.mjs';
import { Key } from './harness.mjs';
import { contrastFindings, settled } from './layout-checks.mjs';

if (!process.env.VARNO_TEST_GGUF) throw new Error('VARNO_TEST_GGUF is not set: run the end-to-end tests through ctest');

const LONG = 240000; // the model loaded and an answer under way, on a loaded machine
const keys = (app, ...sequence) => app.driver.actions({ async: true }).sendKeys(...sequence).perform();

// The commands the page sends from now on, as its bridge posts them.
const recordCalls = (app) =>
  script(app, "window.__sent = []; window.addEventListener('message', (e) => { if (e.data?.varno === 'call') window.__sent.push(JSON.parse(e.data.text).cmd); })");
const sent = (app) => script(app, 'return window.__sent');

// The texts under `root` below 4.5:1 in any of the three themes.
async function contrastInThemes(app, root) {
  const found = [];
  for (const theme of ['light', 'dark', 'third']) {
    await script(app, 'document.documentElement.className = arguments[0] === "light" ? "" : arguments[0]', theme);
    found.push(...(await contrastFindings(app, root)).map((finding) => `${theme}: ${finding}`));
  }
  await script(app, 'document.documentElement.className = ""');
  return found;
}

// A right click at (x, y) in the window, as the page receives it (the driver's own right click
// reaches the engine's menu, not the page); answers the menu's box and its texts' contrast.
// `shot` names a screenshot of the open menu.
async function rightClick(app, x, y, shot = null) {
  await script(app, "document.elementFromPoint(arguments[0], arguments[1]).dispatchEvent(new MouseEvent('contextmenu', { clientX: arguments[0], clientY: arguments[1], bubbles: true, cancelable: true }))", x, y);
  await waitFor(app, "return document.querySelector('[role=menu].menu') !== null");
  const box = await script(
    app,
    `const menu = document.querySelector('[role=menu].menu');
     const r = menu.getBoundingClientRect();
     const rows = [...menu.querySelectorAll('.item')].map((item) => item.getBoundingClientRect().height);
     return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, rows }`,
  );
  box.contrast = await contrastInThemes(app, '[role=menu].menu');
  if (shot) await app.screenshot(shot);
  await keys(app, Key.ESCAPE);
  await waitFor(app, "return document.querySelector('[role=menu].menu') === null");
  return box;
}

// One application for both languages; each starts from a fresh page and novel.
let app;
let model;
before(async () => {
  app = await startModelApp();
  model = writeModel(app.dataHome, 'never');
});
after(() => app?.stop());

for (const lang of ['ar', 'en']) {
  test(`keys and menus in the ${lang === 'ar' ? 'Arabic' : 'English'} interface`, async () => {
    await freshScenario(app);
    const novel = (await app.invoke('create_novel', { title: 'Night Train', language: lang })).value.data;
    const chapter = (await app.invoke('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'One' })).value.data;
    await app.invoke('create_paragraph', { chapterId: chapter.id, paragraphNumber: 1, text: 'The train left at night.' });
    await reloadWith(app, { lang, terms_agreed: 'true', activeModel: model }, { ready: `document.querySelector('.sidebar [data-novel-id="${novel.id}"]') !== null` });
    await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').click()`);
    await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");
    await script(app, "document.querySelector('[data-chapter-id]').click()");
    await waitFor(app, "return document.querySelector('[data-paragraph-id]') !== null");

    // The context menu: its start-side edge at the pointer, and 4 px inside the window near an
    // edge, also at the narrowest width.
    const width = await script(app, 'return window.innerWidth');
    const middle = await rightClick(app, Math.round(width / 2), 300);
    const nearStart = await rightClick(app, lang === 'ar' ? 20 : width - 20, 300);
    assert.deepEqual(middle.contrast, []);
    // Items padded 5 px around 13 px text: rows of about 28 px, whatever the font's own line height.
    assert.ok(middle.rows.length === 8 && middle.rows.every((height) => height >= 26 && height <= 30), JSON.stringify(middle.rows));
    if (lang === 'ar') {
      assert.ok(Math.abs(middle.right - width / 2) <= 1, JSON.stringify(middle));
      assert.ok(Math.abs(nearStart.left - 4) <= 1, JSON.stringify(nearStart));
    } else {
      assert.ok(Math.abs(middle.left - width / 2) <= 1, JSON.stringify(middle));
      assert.ok(Math.abs(nearStart.right - (width - 4)) <= 1, JSON.stringify(nearStart));
    }
    const wide = await app.driver.manage().window().getRect();
    await app.driver.manage().window().setRect({ width: 780, height: 600 });
    await app.driver.wait(async () => (await script(app, 'return window.innerWidth')) <= 800, 5000).catch(() => {});
    const room = await script(app, 'return [document.documentElement.clientWidth, document.documentElement.clientHeight]');
    for (const [x, y] of [[room[0] - 2, room[1] - 2], [2, 2]]) {
      const box = await rightClick(app, x, y, `keys-${lang}-menu-narrow-${x < 10 ? 'top-left' : 'bottom-right'}`);
      const inside = [box.left - 4, room[0] - 4 - box.right, box.top - 4, room[1] - 4 - box.bottom];
      assert.ok(inside.every((gap) => gap >= -1) && (x < 10 ? inside[0] <= 1 : inside[1] <= 1 && inside[3] <= 1), JSON.stringify({ box, room }));
    }
    await app.driver.manage().window().setRect(wide);

    // The result panel: Escape closes it while the answer streams, wherever the focus is, and
    // the answer is cancelled.
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .btn-icon')?.disabled === false", LONG);
    // At once after it opens, before it has taken the focus, Escape closes it too.
    await script(app, "[...document.querySelectorAll('[data-paragraph-id] .btn-icon')].find((b) => b.textContent.includes('↺')).click()");
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('.panel') === null", 10000);
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .btn-icon')?.disabled === false", LONG);
    const regenerate = async () => {
      await script(app, "[...document.querySelectorAll('[data-paragraph-id] .btn-icon')].find((b) => b.textContent.includes('↺')).click()");
      await waitFor(app, "return document.querySelector('.panel')?.dataset.status === 'streaming'", LONG);
    };
    await regenerate();
    await settled(app);
    assert.deepEqual(await contrastInThemes(app, '[role=dialog]'), []);
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('.panel') === null", 10000);
    // Escape straight after the stream starts (the contrast checks above take long enough on a
    // loaded machine for an answer to end): the answer is cancelled.
    await waitFor(app, "return document.querySelector('[data-paragraph-id] .btn-icon')?.disabled === false", LONG);
    await recordCalls(app);
    await regenerate();
    await keys(app, Key.ESCAPE);
    await waitFor(app, "return document.querySelector('.panel') === null", 10000);
    await waitFor(app, "return window.__sent.includes('ai_cancel')", 10000).catch(() => {});
    assert.ok((await sent(app)).includes('ai_cancel'), JSON.stringify(await sent(app)));
    await app.screenshot(`keys-${lang}-panel-closed`);

    // The chat panel: a question sent by the keyboard, then Tab and Shift+Tab while the answer
    // streams never leave the panel.
    await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false", LONG);
    await script(app, "document.querySelector('.header .chat').click()");
    await waitFor(app, "return document.activeElement === document.querySelector('.chat-panel textarea')");
    await keys(app, 'What happens next?', Key.ENTER);
    await waitFor(app, "return document.querySelector('.chat-panel [data-role=pending] .markdown')?.textContent.length > 0", LONG);
    const outside = [];
    for (const back of [...Array(8).fill(false), ...Array(4).fill(true)]) {
      const actions = app.driver.actions({ async: true });
      await (back ? actions.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT) : actions.sendKeys(Key.TAB)).perform();
      const where = await script(app, "const e = document.activeElement; return document.querySelector('.chat-panel').contains(e) ? null : e.outerHTML.slice(0, 80)");
      if (where !== null) outside.push(where);
    }
    assert.deepEqual(outside, []);
    // A click on the conversation gives the panel itself the focus; a key pressed then (an arrow,
    // to scroll) rings no frame: the ring marks controls alone.
    await app.driver.actions({ async: true }).move({ origin: await app.driver.findElement({ css: '.chat-panel .conversation' }) }).click().perform();
    await keys(app, Key.ARROW_DOWN);
    assert.equal(
      await script(app, "const e = document.activeElement; return e.matches('.chat-panel:focus-visible') ? getComputedStyle(e).outlineStyle : e.outerHTML.slice(0, 80)"),
      'none',
    );
    assert.deepEqual(await contrastInThemes(app, '.chat-panel'), []);
    await app.screenshot(`keys-${lang}-chat-streaming`);
    await script(app, "document.querySelector('.chat-panel [data-role=cancel]').click()");
    await waitFor(app, "return document.querySelector('.chat-panel').dataset.busy === 'false'", 30000);

    // At 200 % in a window of 1366 by 768 with the sources open, the input's buttons are still
    // in view and on top.
    const full = await app.driver.manage().window().getRect();
    await app.driver.manage().window().setRect({ width: 1366, height: 768 });
    await script(app, "document.querySelector('.chat-panel [data-role=sources]').click()");
    await waitFor(app, "return document.querySelector('.chat-panel .sources') !== null");
    let zoom = 1;
    while (zoom < 2) zoom = (await app.shell('key', { accelerator: '<Control>plus' })).zoom;
    await app.driver.wait(async () => (await script(app, 'return Math.round(devicePixelRatio * 100)')) >= 200, 5000).catch(() => {});
    const covered = await script(
      app,
      `return ['sources', 'send'].filter((role) => {
         const button = document.querySelector('.chat-panel [data-role=' + role + ']');
         const box = button.getBoundingClientRect();
         const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
         return box.bottom > innerHeight || !(hit === button || button.contains(hit));
       })`,
    );
    await app.screenshot(`keys-${lang}-chat-sources-200`);
    await app.shell('key', { accelerator: '<Control>0' });
    await app.driver.manage().window().setRect(full);
    assert.deepEqual(covered, []);
  });
}
