// The assistant in the real window, with a tiny model written at test time: the opening of a
// chapter (cancelled mid-stream, regenerated, accepted), the next paragraph, a rephrase, and
// critical notes saved as a critique; run once per interface language, in one application.
import assert from 'node:assert/strict';

import { freshScenario, reloadWith, waitFor, writeModel } from './flows.mjs';
import { clickText, script } from './writing-flow.mjs';

export const LONG = 240000; // a whole answer on a loaded machine

const waitStatus = (app, wanted, timeout = LONG) =>
  waitFor(app, `return document.querySelector('.panel')?.dataset.status === ${JSON.stringify(wanted)}`, timeout);
export const panelButton = (app, role) =>
  script(app, `const b = document.querySelector('.panel [data-role=${role}]'); return b ? { text: b.textContent.trim(), disabled: b.disabled } : null`);
export const clickPanel = (app, role) => script(app, `document.querySelector('.panel [data-role=${role}]').click()`);
const cardTexts = (app) => script(app, "return [...document.querySelectorAll('[data-paragraph-id] .text')].map((e) => e.textContent)");
const paragraphsOf = async (app, chapterId) => (await app.invoke('get_paragraphs', { chapterId })).value.data.map((p) => p.text);

// Waits for a complete answer with some text in it; an answer that happens to be blank is
// generated again.
export async function waitForAnswer(app) {
  for (let attempt = 0; ; attempt++) {
    await waitStatus(app, 'done');
    const accept = (await panelButton(app, 'accept')) ?? (await panelButton(app, 'save'));
    if (!accept.disabled || attempt === 3) return;
    await clickPanel(app, 'regenerate');
    await waitFor(app, "return document.querySelector('.panel')?.dataset.status !== 'done'");
  }
}

// `words` holds the interface texts the flow reads and clicks. `app` comes from startModelApp.
export async function assistantFlow(app, { lang, dir, words, shot }) {
  await freshScenario(app);
  const model = writeModel(app.dataHome);

  // A novel with one knowledge entry, a first chapter with two short paragraphs, and an empty
  // second chapter. The model reads only short texts: an accepted answer runs to thousands of
  // tokens and would not fit its context as the text of a later request.
  const novel = (await app.invoke('create_novel', { title: words.novel, language: lang })).value.data;
  const chapterIds = [];
  for (const number of [1, 2]) {
    const chapter = await app.invoke('create_chapter', { novelId: novel.id, chapterNumber: number, title: `${words.chapter} ${number}` });
    chapterIds.push(chapter.value.data.id);
  }
  for (const [index, text] of words.paragraphs.entries()) {
    await app.invoke('create_paragraph', { chapterId: chapterIds[0], paragraphNumber: index + 1, text });
  }
  const entry = { novelId: novel.id, title: words.entryTitle, section: words.entrySection, content: words.entryContent, lang };
  assert.equal((await app.invoke('create_knowledge_entry', entry)).value.success, true);

  // The model named in local storage is loaded at start-up.
  await reloadWith(app, { lang, terms_agreed: 'true', activeModel: model }, { ready: `document.querySelector('.sidebar [data-novel-id="${novel.id}"]') !== null` });
  assert.equal(await script(app, 'return document.documentElement.getAttribute("dir")'), dir);
  await clickText(app, `.sidebar [data-novel-id="${novel.id}"] .title`, words.novel);
  await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 2");
  await clickText(app, '[data-chapter-id] .title', `${words.chapter} 1`);
  await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 2");
  const paragraphIds = (await app.invoke('get_paragraphs', { chapterId: chapterIds[0] })).value.data.map((p) => p.id);
  const cardButton = (index, label) =>
    script(app, `[...document.querySelectorAll('[data-paragraph-id="' + arguments[0] + '"] .btn-icon')].find((b) => b.textContent.includes(arguments[1])).click()`, paragraphIds[index], label);

  // A rephrase of the first paragraph replaces its text, once the model is ready.
  await waitFor(app, "return document.querySelector('[data-paragraph-id] .btn-icon').disabled === false", LONG);
  await cardButton(0, words.rephrase);
  await waitFor(app, "return document.querySelector('.panel') !== null");
  assert.equal(await script(app, "return document.querySelector('.panel .head .title').textContent"), words.rephrase);
  await waitForAnswer(app);
  assert.equal((await panelButton(app, 'accept')).text, words.updateParagraph);
  await shot(app, 'rephrased');
  await clickPanel(app, 'accept');
  await waitFor(app, "return document.querySelector('.panel') === null", 30000);
  const rephrased = await paragraphsOf(app, chapterIds[0]);
  assert.notEqual(rephrased[0], words.paragraphs[0]);
  assert.ok(rephrased[0].length > 0);
  assert.equal(rephrased[1], words.paragraphs[1]);
  await waitFor(app, `return document.querySelector('[data-paragraph-id] .text').textContent === ${JSON.stringify(rephrased[0])}`);

  // Critical notes on the second paragraph, saved as a critique.
  await cardButton(1, words.critique);
  await waitForAnswer(app);
  assert.equal(await panelButton(app, 'accept'), null);
  await clickPanel(app, 'save');
  await waitFor(app, `return document.querySelector('.panel [data-role=save]').textContent.includes(${JSON.stringify(words.saved)})`, 30000);
  assert.equal((await panelButton(app, 'save')).disabled, true);
  await shot(app, 'saved');
  const critiques = (await app.invoke('list_critiques_for_review', { novelId: novel.id, q: '', limit: 50, offset: 0 })).value.data;
  assert.equal(critiques.length, 1);
  assert.equal(critiques[0].ctype, 'para_critique');
  assert.equal(critiques[0].para_id, paragraphIds[1]);
  await clickPanel(app, 'close');
  await waitFor(app, "return document.querySelector('.panel') === null");

  // The next paragraph: cancelled mid-stream, then regenerated and added. The first poll that
  // finds the answer streaming reads the footer and presses cancel in the same script, so the
  // answer cannot end in between.
  await clickText(app, '.new-card .btn-std', words.suggestNext);
  await waitFor(
    app,
    `const panel = document.querySelector('.panel');
     if (panel?.dataset.status !== 'streaming') return false;
     window.__whileStreaming = {
       accept: panel.querySelector('[data-role=accept]').disabled,
       head: panel.querySelector('.head button').disabled,
       regenerate: panel.querySelector('[data-role=regenerate]').disabled,
     };
     panel.querySelector('[data-role=cancel]').click();
     return true;`,
    LONG,
  );
  assert.deepEqual(await script(app, 'return window.__whileStreaming'), { accept: true, head: true, regenerate: true });
  await waitStatus(app, 'cancelled', 30000);
  assert.match(await script(app, "return document.querySelector('.panel .body').textContent"), new RegExp(words.cancelled));
  assert.equal(await script(app, "return document.querySelector('.panel .markdown')"), null);
  assert.equal((await panelButton(app, 'accept')).disabled, true);
  assert.equal((await panelButton(app, 'close')).text, words.close);
  await shot(app, 'cancelled');

  // Regenerated: the cancelled job's end goes to its own ticket, the new answer streams whole.
  await clickPanel(app, 'regenerate');
  await waitForAnswer(app);
  await shot(app, 'suggested');
  await clickPanel(app, 'accept');
  await waitFor(app, "return document.querySelector('.panel') === null && document.querySelectorAll('[data-paragraph-id]').length === 3", 30000);
  const three = await paragraphsOf(app, chapterIds[0]);
  assert.deepEqual(three.slice(0, 2), rephrased);
  assert.ok(three[2].length > 0);
  assert.deepEqual(await cardTexts(app), three);

  // The opening of the empty second chapter, from the novel's data.
  await script(app, "document.querySelector('.header .novel-title').click()");
  await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 2");
  await clickText(app, '[data-chapter-id] .title', `${words.chapter} 2`);
  await waitFor(app, "return document.querySelector('.paragraph-input') !== null && document.querySelectorAll('[data-paragraph-id]').length === 0");
  await clickText(app, '.new-card .btn-std', words.suggestFirstChapter);
  await waitFor(app, "return document.querySelector('.panel') !== null");
  assert.equal(await script(app, "return document.querySelector('.panel .head .title').textContent"), words.suggestFirstChapterTitle);
  await waitForAnswer(app);
  await clickPanel(app, 'accept');
  await waitFor(app, "return document.querySelector('.panel') === null && document.querySelectorAll('[data-paragraph-id]').length === 1", 30000);
  const [opening] = await paragraphsOf(app, chapterIds[1]);
  assert.deepEqual(await cardTexts(app), [opening]);
}
