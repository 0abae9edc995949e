// The assistant's Arabic answers in the real window, in both interfaces, with a tiny model written
// at test time whose answers are mostly pieces of Arabic words (varno-test-gguf --arabic). The
// engine shapes each text node on its own, so two letters in two adjacent text nodes of one block
// are drawn apart: no answer may be drawn so, while it streams or after, and it keeps its text. A
// message's controls run in the interface's direction whatever the answer's language.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { waitForAnswer } from './assistant-flow.mjs';
import { freshScenario, invokeData, reloadWith, startModelApp, waitFor, writeModel } from './flows.mjs';
import { script } from './writing-flow.mjs';

const LONG = 240000; // a whole answer on a loaded machine

// Page code: `brokenJoins(roots)` lists, as "before|after", each boundary between two text nodes of
// one block where the letter before joins the next one and the letter after is an Arabic letter.
// Letters of U+0621–U+064A join the next one but for hamza and the right-joining ones, and join
// the one before but for hamza; marks (U+064B–U+065F, U+0670) are passed over.
const BROKEN_JOINS = `
  const arabic = (c) => c !== undefined && c >= '\\u0621' && c <= '\\u064A';
  const joinsNext = (c) => arabic(c) && !'ءآأؤإاةدذرزو'.includes(c);
  const joinsBefore = (c) => arabic(c) && c !== 'ء';
  const blockOf = (node) => {
    let element = node.parentElement;
    while (element && getComputedStyle(element).display.startsWith('inline')) element = element.parentElement;
    return element;
  };
  const brokenJoins = (roots) => {
    const found = [];
    for (const root of roots) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      let previous = null;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.nodeType === Node.ELEMENT_NODE) {
          if (['BR', 'HR', 'IMG', 'INPUT'].includes(node.tagName)) previous = null;
          continue;
        }
        if (node.data === '') continue;
        if (previous && blockOf(previous) === blockOf(node)) {
          const before = previous.data.replace(/[\\u064B-\\u065F\\u0670]+$/u, '').at(-1);
          if (joinsNext(before) && joinsBefore(node.data[0])) found.push(previous.data.slice(-8) + '|' + node.data.slice(0, 8));
        }
        previous = node;
      }
    }
    return found;
  };
  const arabicLetters = (roots) => [...roots].reduce((sum, root) => sum + (root.textContent.match(/[\\u0621-\\u064A]/gu)?.length ?? 0), 0);
`;

const brokenJoins = (app, selector) => script(app, `${BROKEN_JOINS} return brokenJoins(document.querySelectorAll(arguments[0]));`, selector);

// Watches the elements matching `selector` on every frame until `stopWatching`: the boundaries
// found broken at any frame, the frames that showed some text, the most Arabic letters shown and
// the directions the text was drawn in.
const startWatching = (app, selector) =>
  script(
    app,
    `${BROKEN_JOINS}
     const watch = (window.__watch = { faults: [], frames: 0, letters: 0, dirs: [], stop: false });
     const seen = new Set();
     const tick = () => {
       if (watch.stop) return;
       const roots = document.querySelectorAll(arguments[0]);
       const letters = arabicLetters(roots);
       if (letters > 0) watch.frames += 1;
       for (const root of roots) {
         const dir = getComputedStyle(root).direction;
         if (root.textContent !== '' && !watch.dirs.includes(dir)) watch.dirs.push(dir);
       }
       watch.letters = Math.max(watch.letters, letters);
       for (const fault of brokenJoins(roots)) if (!seen.has(fault)) seen.add(fault) && watch.faults.push(fault);
       requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    selector,
  );
const stopWatching = (app) => script(app, 'window.__watch.stop = true; return window.__watch;');

// The letters of a text, without the blanks and the Markdown marks that the view draws as elements.
const lettersOf = (text) => text.replace(/[\s*#>-]/gu, '');

// A stored Arabic answer of four blocks (a paragraph, a list with a bold word, a paragraph) and a
// stored English one.
const ARABIC_ANSWER = 'لا شك أن الفقرة جميلة، لكنه طويل لأنه يكرر.\n\n- فقرة أولى\n- لكنه **مشكلة** كبيرة\n\nانتهى الرد هنا، فالمشهد يحتاج إلى تكثيف.';
const ARABIC_BLOCKS = ['لا شك أن الفقرة جميلة، لكنه طويل لأنه يكرر.', 'فقرة أولى', 'لكنه مشكلة كبيرة', 'انتهى الرد هنا، فالمشهد يحتاج إلى تكثيف.'];
const ENGLISH_ANSWER = 'The pacing is **steady**, but the second half drags.\n\n- Shorten the harbour scene\n- Keep the storm';

let app;
let model;
before(async () => {
  app = await startModelApp();
  // Answers end by themselves after some dozens of tokens.
  model = writeModel(app.dataHome, 'random', 'tiny-arabic.gguf', ['--arabic']);
});
after(() => app?.stop());

// Types a question into the chat and presses Enter.
const ask = (app, question) =>
  script(
    app,
    `const field = document.querySelector('.chat-panel textarea');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`,
    question,
  );
const chatIdle = (app) =>
  waitFor(app, "return document.querySelector('.chat-panel')?.dataset.busy === 'false' && !document.querySelector('[data-role=pending]')", LONG);
const lastAnswer = (app) => script(app, "return [...document.querySelectorAll('.chat-panel .message.assistant .markdown')].at(-1)?.textContent ?? null");

for (const [lang, dir] of [['ar', 'rtl'], ['en', 'ltr']]) {
  test(`Arabic answers are drawn whole in the ${lang} interface, and every message's controls run ${dir}`, async () => {
    await freshScenario(app);
    await app.driver.manage().window().setRect({ width: 1366, height: 768 });
    const shot = (name) => app.screenshot(`arabic-answers-${lang}-${name}`);
    // The sidebar lists the novels of the interface's language; a chapter critique needs three
    // paragraphs.
    const [title, chapterTitle, texts] =
      lang === 'ar'
        ? ['ليالي الميناء', 'الوصول', ['عادت سلمى إلى الميناء في الخريف.', 'لم تجد أحداً.', 'انتظرت حتى الفجر.']]
        : ['Harbour Nights', 'Arrival', ['Salma came back to the harbour in autumn.', 'She found no one.', 'She waited till dawn.']];
    const novel = await invokeData(app, 'create_novel', { title, language: lang });
    const chapter = await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: chapterTitle });
    const paragraphs = [];
    for (const [index, text] of texts.entries()) {
      paragraphs.push(await invokeData(app, 'create_paragraph', { chapterId: chapter.id, paragraphNumber: index + 1, text }));
    }
    const paragraph = paragraphs[0];
    const conversation = await invokeData(app, 'create_conversation', { novelId: novel.id });
    await invokeData(app, 'add_exchange', { convId: conversation.id, user: 'ما رأيك في الفصل؟', assistant: ARABIC_ANSWER });
    await invokeData(app, 'add_exchange', { convId: conversation.id, user: 'And the pacing?', assistant: ENGLISH_ANSWER });

    await reloadWith(app, { lang, terms_agreed: 'true', activeModel: model }, { ready: `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title') !== null` });
    await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').click()`);
    await waitFor(app, "return document.querySelector('.chapter-list') !== null");
    await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false", LONG);

    // The stored answers, reopened from the previous chats.
    await script(app, "document.querySelector('.header .chat').click()");
    await waitFor(app, "return document.querySelector('[data-role=previous]') !== null");
    await script(app, "document.querySelector('[data-role=previous]').click()");
    await waitFor(app, `return document.querySelector('[data-conversation="${conversation.id}"] .open') !== null`);
    await script(app, `document.querySelector('[data-conversation="${conversation.id}"] .open').click()`);
    await waitFor(app, "return document.querySelectorAll('.chat-panel .message.assistant').length === 2");
    assert.deepEqual(await brokenJoins(app, '.chat-panel .message.assistant .markdown'), []);
    assert.deepEqual(
      await script(app, "return [...document.querySelector('.chat-panel .message.assistant .markdown').querySelectorAll('p, li')].map((e) => e.textContent)"),
      ARABIC_BLOCKS,
    );
    // Each answer's text runs in its own direction, its controls in the interface's: the copy
    // button comes first on the interface's starting side.
    const messages = await script(
      app,
      `return [...document.querySelectorAll('.chat-panel .message.assistant')].map((message) => {
         const copy = message.querySelector('[data-role=copy]').getBoundingClientRect();
         const remove = message.querySelector('[data-role=delete]').getBoundingClientRect();
         return {
           text: getComputedStyle(message.querySelector('.markdown')).direction,
           controls: getComputedStyle(message.querySelector('.tools')).direction,
           copyFirst: document.dir === 'rtl' ? copy.right > remove.right : copy.left < remove.left,
         };
       })`,
    );
    assert.deepEqual(messages, [
      { text: 'rtl', controls: dir, copyFirst: true },
      { text: 'ltr', controls: dir, copyFirst: true },
    ]);
    await shot('stored');

    // A streamed answer: whole on every frame while it streams, and once stored. An answer that
    // ends before it shows a few words is asked for again.
    let watched;
    for (let attempt = 0; attempt < 5; attempt++) {
      await startWatching(app, '[data-role=pending] .markdown');
      await ask(app, `اكتب ملاحظاتك ${attempt + 1}`);
      await waitFor(app, "return window.__watch.letters >= 60 || document.querySelector('.chat-panel').dataset.busy === 'false'", LONG);
      if (attempt === 0) await shot('streaming');
      await chatIdle(app);
      watched = await stopWatching(app);
      if (watched.letters >= 60) break;
    }
    assert.deepEqual(watched.faults, [], 'no word broken while the answer streams');
    assert.ok(watched.letters >= 60 && watched.frames >= 2, `the answer streamed over some frames: ${JSON.stringify(watched)}`);
    assert.deepEqual(watched.dirs, ['rtl'], 'the streamed answer runs in its own direction');
    await waitFor(app, "return [...document.querySelectorAll('.chat-panel .message')].every((m) => m.dataset.exchange !== '')");
    const exchanges = await invokeData(app, 'get_conversation_messages', { convId: conversation.id });
    const streamed = exchanges.at(-1).assistant;
    assert.deepEqual(await brokenJoins(app, '.chat-panel .message.assistant .markdown'), []);
    assert.equal(lettersOf(await lastAnswer(app)), lettersOf(streamed));
    await shot('streamed');

    // Cancelled while it streams: what arrived stays whole.
    for (let attempt = 0; attempt < 5; attempt++) {
      await startWatching(app, '[data-role=pending] .markdown');
      await ask(app, `وماذا عن الحوار؟ ${attempt + 1}`);
      const cancelled = await app.driver.wait(
        () =>
          script(
            app,
            `const panel = document.querySelector('.chat-panel');
             if (panel.dataset.busy === 'false') return 'ended';
             if (window.__watch.letters < 60) return null;
             panel.querySelector('[data-role=cancel]').click();
             return 'cancelled';`,
          ),
        LONG,
      );
      await chatIdle(app);
      watched = await stopWatching(app);
      if (cancelled === 'cancelled') break;
    }
    assert.deepEqual(watched.faults, []);
    assert.match(await script(app, "return [...document.querySelectorAll('.chat-panel .message.assistant')].at(-1).textContent"), lang === 'ar' ? /— تم الإلغاء —/ : /— Cancelled —/);
    assert.deepEqual(await brokenJoins(app, '.chat-panel .message.assistant .markdown'), []);
    await shot('cancelled');
    await script(app, "document.querySelector('.chat-panel [data-role=close]').click()");
    await waitFor(app, "return document.querySelector('.chat-panel') === null");

    // A rephrase streams into the result panel, which ends the same view; accepted, the paragraph
    // holds the text that was drawn.
    await script(app, `document.querySelector('[data-chapter-id="${chapter.id}"] .title').click()`);
    await waitFor(app, `return document.querySelector('[data-paragraph-id="${paragraph.id}"] .btn-icon')?.disabled === false`, LONG);
    await startWatching(app, '.panel .markdown');
    await script(
      app,
      `[...document.querySelectorAll('[data-paragraph-id="${paragraph.id}"] .btn-icon')].find((b) => b.textContent.includes(arguments[0])).click()`,
      lang === 'ar' ? 'إعادة الصياغة' : 'Rephrase',
    );
    await waitForAnswer(app);
    watched = await stopWatching(app);
    assert.deepEqual(watched.faults, []);
    assert.deepEqual(await brokenJoins(app, '.panel .markdown'), []);
    const drawn = await script(app, "return document.querySelector('.panel .markdown').textContent");
    await shot('rephrased');
    await script(app, "document.querySelector('.panel [data-role=accept]').click()");
    await waitFor(app, "return document.querySelector('.panel') === null", 30000);
    const [rephrased] = await invokeData(app, 'get_paragraphs', { chapterId: chapter.id });
    assert.equal(lettersOf(drawn), lettersOf(rephrased.text));

    // A chapter critique, its final card then written again in a narrow window, where its lines
    // wrap: the new text is typed over the old as one text node, with the cursor drawn over it at
    // the typing place, on one line of the card's text.
    await script(app, "document.querySelector('.header button.tab-link[data-view=critique]').click()");
    await waitFor(app, "return document.querySelector('.critique-page [data-level=chapter]') !== null");
    await app.driver.manage().window().setRect({ width: 780, height: 600 });
    await script(app, "document.querySelector('.critique-page [data-level=chapter]').click()");
    await waitFor(app, "return document.querySelector('.critique-page .select .field') !== null");
    await script(app, "document.querySelector('.critique-page .select .field').click()");
    await waitFor(app, "return document.querySelector('.critique-page .select .row:not(.placeholder)') !== null");
    await script(app, "document.querySelector('.critique-page .select .row:not(.placeholder)').click()");
    await waitFor(app, "return document.querySelector('.critique-page .start')?.disabled === false", LONG);
    await startWatching(app, '.critique-page .card .markdown');
    await script(app, "document.querySelector('.critique-page .start').click()");
    await waitFor(app, "return document.querySelector('.critique-page [data-kind=final][data-status=done]') !== null && !document.querySelector('.critique-page .cancel')", LONG);
    watched = await stopWatching(app);
    assert.deepEqual(watched.faults, []);
    assert.deepEqual(await brokenJoins(app, '.critique-page .card .markdown'), []);
    await script(
      app,
      `const typing = (window.__typing = { frames: 0, faults: [], places: [], stop: false });
       const tick = () => {
         if (typing.stop) return;
         const text = document.querySelector('[data-kind=final] .typing');
         const cursor = text?.querySelector('.cursor');
         if (text && cursor) {
           typing.frames += 1;
           const nodes = [...text.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE && node.data !== '');
           const box = text.getBoundingClientRect();
           const bar = cursor.getBoundingClientRect();
           const [x, y] = [(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2];
           const place = Math.round(x) + ',' + Math.round(y);
           if (!typing.places.includes(place)) typing.places.push(place);
           if (nodes.length !== 1) typing.faults.push('text nodes: ' + nodes.length);
           // The engine may stand a line's first place a few pixels beyond its edge.
           if (x < box.left - 6 || x > box.right + 6 || y < box.top || y > box.bottom || bar.height > 1.5 * parseFloat(getComputedStyle(text).lineHeight))
             typing.faults.push('cursor off the text: ' + JSON.stringify([box, bar]));
         }
         requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);
       document.querySelector('[data-kind=final] .regen').click();`,
    );
    await waitFor(app, 'return window.__typing.frames >= 10', LONG);
    await shot('critique-typing');
    await waitFor(app, "return document.querySelector('[data-kind=final]:not(.regenning)') !== null", LONG);
    const typing = await script(app, 'window.__typing.stop = true; return window.__typing;');
    assert.deepEqual(typing.faults, []);
    assert.ok(typing.places.length >= 5, `the cursor moves as it types: ${typing.places}`);
    assert.deepEqual(await brokenJoins(app, '.critique-page .card .markdown'), []);
    await shot('critique');
  });
}
