// With a tiny model written at test time (varno-test-gguf), in Arabic and English: the chat keeps a
// question typed but not sent when its panel closes and reopens, the window's close asks about it,
// another novel starts without it and the first has it again, also after a language switch; the priming button goes from "Done" to no button, never
// through the red "Initialize data" it could be clicked in.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { freshScenario, invokeData, reloadWith, script, startModelApp, waitFor, writeModel } from './flows.mjs';

if (!process.env.VARNO_TEST_GGUF) throw new Error('VARNO_TEST_GGUF is not set: run the end-to-end tests through ctest');

const typeQuestion = (app, text) =>
  script(
    app,
    `const field = document.querySelector('.chat-panel textarea');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
const openChat = async (app) => {
  await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false", 60000);
  await script(app, "document.querySelector('.header .chat').click()");
  await waitFor(app, "return document.querySelector('.chat-panel textarea') !== null");
};
const closeChat = async (app) => {
  await script(app, "document.querySelector('.shade').click()");
  await waitFor(app, "return document.querySelector('.chat-panel') === null");
};
const openNovel = async (app, id) => {
  await script(app, `document.querySelector('.sidebar [data-novel-id="${id}"] .title').click()`);
  await waitFor(app, "return document.querySelector('.chapter-list') !== null");
};

const cases = [
  { lang: 'ar', question: 'لماذا بقي السنونو؟', novels: ['الأمير السعيد', 'العملاق الأناني'] },
  { lang: 'en', question: 'Why did the swallow stay?', novels: ['The Happy Prince', 'The Selfish Giant'] },
];

test('an unsent chat question stays with its novel; priming ends without a red frame', async () => {
  const app = await startModelApp();
  try {
    const model = writeModel(app.dataHome, 'at-once');
    for (const { lang, question, novels: titles } of cases) {
      await freshScenario(app);
      const novels = [];
      for (const title of titles) {
        const novel = await invokeData(app, 'create_novel', { title, language: lang });
        await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: '1' });
        await invokeData(app, 'create_knowledge_entry', { novelId: novel.id, title: 'Swallow', section: 'شخصيات', content: 'a small bird who stays', lang });
        novels.push(novel);
      }
      await reloadWith(app, { lang, terms_agreed: 'true', activeModel: model }, { ready: `document.querySelector('.sidebar [data-novel-id="${novels[0].id}"]') !== null` });
      await openNovel(app, novels[0].id);

      // Closed and reopened, the panel shows the question again; the window's close asks.
      await openChat(app);
      await typeQuestion(app, question);
      await closeChat(app);
      await openChat(app);
      assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), question);
      await app.shell('close');
      await waitFor(app, "return document.querySelector('[role=alertdialog]') !== null");
      await script(app, "document.querySelector('[role=alertdialog] .stay').click()");
      await waitFor(app, "return document.querySelector('[role=alertdialog]') === null");
      assert.equal(await app.waitForExit(300), false);
      assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), question);
      await closeChat(app);
      // Kept while the panel is shut, the question holds the window's close too.
      await app.shell('close');
      await waitFor(app, "return document.querySelector('[role=alertdialog]') !== null");
      await script(app, "document.querySelector('[role=alertdialog] .stay').click()");
      await waitFor(app, "return document.querySelector('[role=alertdialog]') === null");
      assert.equal(await app.waitForExit(300), false);

      // Another novel starts with an empty question; the first one's is back when the author
      // returns to it, also after a switch of the interface language and back.
      await openNovel(app, novels[1].id);
      await openChat(app);
      assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), '');
      await closeChat(app);
      await openNovel(app, novels[0].id);
      await openChat(app);
      assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), question);
      // The sidebar's language button: the second of its buttons, after the theme's.
      const switchLanguage = async (to) => {
        await script(app, "document.querySelectorAll('.sidebar .buttons .btn-icon')[1].click()");
        await waitFor(app, `return document.documentElement.getAttribute('dir') === '${to === 'ar' ? 'rtl' : 'ltr'}'`);
      };
      await switchLanguage(lang === 'ar' ? 'en' : 'ar');
      await waitFor(app, "return document.querySelector('.chat-panel') === null");
      await switchLanguage(lang);
      await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${novels[0].id}"]') !== null`);
      await openNovel(app, novels[0].id);
      await openChat(app);
      assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), question);
      await typeQuestion(app, '');
      await closeChat(app);

      // Priming: every state the button takes in the page, and every frame's, is noted; once
      // "Done" shows, neither has the red one. A loaded machine may draw no frame in the second
      // "Done" lasts, so the page's own states are the ones that must show it.
      await script(app, "document.querySelector('.header [data-view=search]').click()");
      await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
      await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
      await waitFor(app, "return document.querySelector('.search-page .prime.idle') !== null", 30000);
      await script(
        app,
        `const states = ['idle', 'priming', 'done'];
         const stateOf = (button) => (button ? states.find((name) => button.classList.contains(name)) : 'none');
         const note = (list, state) => { if (list.at(-1) !== state) list.push(state); };
         window.__primeFrames = [];
         window.__primeStates = [];
         const frame = () => {
           const state = stateOf(document.querySelector('.search-page .prime'));
           note(window.__primeFrames, state);
           if (state !== 'none' || window.__primeFrames.length < 2) requestAnimationFrame(frame);
         };
         frame();
         note(window.__primeStates, 'idle');
         // A class changed twice before the observer runs still shows its middle state as an old value.
         new MutationObserver((records) => {
           for (const record of records) {
             if (record.type === 'attributes' && record.target.matches('.prime')) note(window.__primeStates, states.find((name) => record.oldValue.split(' ').includes(name)));
           }
           note(window.__primeStates, stateOf(document.querySelector('.search-page .prime')));
         }).observe(document.querySelector('.search-page'), { subtree: true, childList: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
         document.querySelector('.search-page .prime').click();`,
      );
      await waitFor(app, "return window.__primeFrames.at(-1) === 'none' && window.__primeStates.at(-1) === 'none'", 120000);
      await app.driver.sleep(300);
      // A priming of the tiny model can end before the frame after the click: "priming" may be skipped.
      const { frames, states } = await script(app, 'return { frames: window.__primeFrames, states: window.__primeStates }');
      assert.deepEqual(states.filter((state) => state !== 'priming'), ['idle', 'done', 'none'], `${lang}: ${states}`);
      assert.ok(/^idle,(done,)?none$/.test(frames.filter((state) => state !== 'priming').join()), `${lang}: ${frames}`);
      assert.equal(await script(app, "return document.querySelector('.search-page .prime')"), null);
      assert.deepEqual(await app.invoke('data_kv_exists', { novelId: novels[0].id, lang }), { ok: true, value: true });
    }
  } finally {
    await app.stop();
  }
});
