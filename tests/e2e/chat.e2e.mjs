// The chat panel and the chat history table in the real window, with tiny models written at test
// time by the tests' GGUF writer (varno-test-gguf): one whose answers end at once (empty, so
// storing and reopening run fast), one whose answers run to the generation cap.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { freshScenario, invokeOk, startModelApp, writeModel } from './flows.mjs';
import { script } from './writing-flow.mjs';

// Waits until the script answers true; a timeout names what was awaited.
const waitFor = (app, code, timeout = 30000) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), timeout, `waiting for: ${code}`);

if (!process.env.VARNO_TEST_GGUF) throw new Error('VARNO_TEST_GGUF is not set: run the end-to-end tests through ctest');

const count = (app, selector) => script(app, 'return document.querySelectorAll(arguments[0]).length', selector);
const click = (app, selector) => script(app, 'document.querySelector(arguments[0]).click()', selector);
const attrs = (app, selector, name) =>
  script(app, 'return [...document.querySelectorAll(arguments[0])].map((e) => e.getAttribute(arguments[1]))', selector, name);

// Types into the chat input and presses Enter, all in one turn of the page.
const ask = (app, ...questions) =>
  script(
    app,
    `const field = document.querySelector('.chat-panel textarea');
     for (const question of arguments[0]) {
       field.value = question;
       field.dispatchEvent(new Event('input', { bubbles: true }));
       field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
     }`,
    questions,
  );
const idle = (app, timeout = 60000) =>
  waitFor(app, "return document.querySelector('.chat-panel')?.dataset.busy === 'false' && !document.querySelector('[data-role=pending]')", timeout);
const streamingCheck = "document.querySelector('[data-role=pending] .markdown')?.textContent.length > 0";
const messageRoles = (app) =>
  script(app, "return [...document.querySelectorAll('.chat-panel .message')].map((m) => m.dataset.role === 'pending' ? 'pending' : m.classList.contains('user') ? 'user' : 'assistant')");

const LONG = 240000; // a whole answer of the never-ending model, on a loaded machine

// One application for both runs, each with a model of its own.
let app;
before(async () => {
  app = await startModelApp();
});
after(() => app?.stop());

// A model of the given ending, and a novel of one chapter of three paragraphs and 60 knowledge
// entries; the page comes up in `lang` with the model loaded and the novel open.
async function start(ending, lang) {
  await freshScenario(app);
  const model = writeModel(app.dataHome, ending, `tiny-${ending}.gguf`);
  const novel = (await invokeOk(app, 'create_novel', { title: 'Harbour Lights', language: lang })).data;
  // The sidebar lists the novels of the interface language; this one is for the other language.
  const other = (await invokeOk(app, 'create_novel', { title: 'أضواء الميناء', language: lang === 'en' ? 'ar' : 'en' })).data;
  const chapter = (await invokeOk(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'Dawn' })).data;
  const paragraphs = [];
  for (const [index, text] of ['The tide came in.', 'Gulls over the pier.', 'A lamp in the window.', 'Rain at night.'].entries()) {
    paragraphs.push((await invokeOk(app, 'create_paragraph', { chapterId: chapter.id, paragraphNumber: index + 1, text })).data);
  }
  const entries = [];
  for (let i = 1; i <= 60; i++) {
    const title = `Keeper ${String(i).padStart(2, '0')}`;
    entries.push((await invokeOk(app, 'create_knowledge_entry', { novelId: novel.id, title, section: 'شخصيات', content: 'watches the harbour lights', lang })).data);
  }
  await script(
    app,
    `localStorage.setItem('lang', arguments[0]); localStorage.setItem('terms_agreed', 'true');
     localStorage.setItem('activeModel', arguments[1]); window.__beforeReload = true; setTimeout(() => location.reload(), 0)`,
    lang,
    model,
  );
  await waitFor(app, `return !window.__beforeReload && document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title') !== null`);
  await click(app, `.sidebar [data-novel-id="${novel.id}"] .title`);
  await waitFor(app, "return document.querySelector('.chapter-list') !== null");
  await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false", 60000);
  return { novel, other, chapter, paragraphs, entries };
}

async function openChat(app) {
  await click(app, '.header .chat');
  await waitFor(app, "return document.querySelector('.chat-panel textarea') !== null");
}

test('chat: sources, a waiting question, storing, the history table, reopening, regenerating, deleting', async () => {
  const { novel, chapter, paragraphs, entries } = await start('at-once', 'en');
  await openChat(app);
  assert.equal(await script(app, "return document.querySelector('.chat-panel .empty').textContent.trim()"), 'Start your conversation with the model...');

  // Enter while an input method composes does not send.
  await script(
    app,
    `const field = document.querySelector('.chat-panel textarea');
     field.value = 'مرحب';
     field.dispatchEvent(new Event('input', { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));`,
  );
  assert.equal(await count(app, '.chat-panel .message'), 0);
  assert.equal(await script(app, "return document.querySelector('.chat-panel textarea').value"), 'مرحب');

  // Sources: two paragraphs from the chapter, an entry past the first page of 50, the statistics
  // and a third paragraph make five; then nothing more can be chosen.
  await click(app, '[data-role=sources]');
  await click(app, '.sources [data-tab=chapters]');
  await click(app, `.sources [data-chapter="${chapter.id}"]`);
  await waitFor(app, `return document.querySelector('[data-source="paragraph:${paragraphs[3].id}"]') !== null`);
  for (const paragraph of paragraphs.slice(0, 3)) await click(app, `[data-source="paragraph:${paragraph.id}"]`);
  await click(app, '.sources [data-tab=data]');
  await waitFor(app, "return document.querySelector('.sources input.text-field') !== null");
  await script(
    app,
    `const field = document.querySelector('.sources input.text-field');
     field.value = 'Keeper 55';
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await waitFor(app, `return document.querySelector('[data-source="data:${entries[54].id}"]') !== null`);
  await click(app, `[data-source="data:${entries[54].id}"]`);
  await click(app, '.sources [data-tab=stats]');
  await click(app, '.sources [data-role=stats]');
  assert.equal(await script(app, "return document.querySelector('[data-role=chosen]').textContent.trim()"), '5 of 5');
  await click(app, '.sources [data-tab=chapters]');
  assert.equal(await script(app, `return document.querySelector('[data-source="paragraph:${paragraphs[3].id}"]').disabled`), true);
  await click(app, `[data-source="paragraph:${paragraphs[3].id}"]`);
  assert.equal(await script(app, "return document.querySelector('[data-role=chosen]').textContent.trim()"), '5 of 5');
  await app.screenshot('chat-sources-full');
  // Back to two: one paragraph and the entry.
  await click(app, `[data-source="paragraph:${paragraphs[1].id}"]`);
  await click(app, `[data-source="paragraph:${paragraphs[2].id}"]`);
  await click(app, '.sources [data-tab=stats]');
  await click(app, '.sources [data-role=stats]');
  assert.equal(await script(app, "return document.querySelector('[data-role=chosen]').textContent.trim()"), '2 of 5');

  // The second question is typed while the first is answered: it waits, then gets its own answer.
  await ask(app, 'Who keeps the lights?', 'And the boats?');
  assert.equal(await count(app, '.chat-panel .message.user'), 2);
  assert.equal(await script(app, "return document.querySelector('[data-role=sources-badge]').textContent.trim()"), 'sources 2');
  await idle(app);
  await waitFor(app, "return [...document.querySelectorAll('.chat-panel .message')].every((m) => m.dataset.exchange !== '')");
  const roles = await script(app, "return [...document.querySelectorAll('.chat-panel .message')].map((m) => m.classList.contains('user') ? 'user' : 'assistant')");
  assert.deepEqual(roles, ['user', 'assistant', 'user', 'assistant']);

  const conversations = (await invokeOk(app, 'get_conversations', { novelId: novel.id })).data;
  assert.equal(conversations.length, 1);
  const conversation = conversations[0];
  const stored = (await invokeOk(app, 'get_conversation_messages', { convId: conversation.id })).data;
  assert.deepEqual(stored.map((m) => m.user), ['Who keeps the lights?', 'And the boats?']);
  assert.deepEqual(await attrs(app, '.chat-panel .message', 'data-exchange'), stored.flatMap((m) => [String(m.id), String(m.id)]));
  // The conversation is named after its first answer; an empty answer gives the chat word and id.
  const title = `Chat_${conversation.id}`;
  assert.equal((await invokeOk(app, 'get_conversations', { novelId: novel.id })).data[0].title, title);
  assert.equal(await script(app, "return document.querySelector('[data-role=conversation-title]').textContent.trim()"), `· ${title}`);
  await app.screenshot('chat-answered');

  // The history table lists both exchanges; a row opens in a side panel.
  await click(app, '.chat-panel [data-role=close]');
  await waitFor(app, "return document.querySelector('.chat-panel') === null");
  await click(app, 'header [data-view=search]');
  await waitFor(app, "return document.querySelector('.search-page [data-tab=chats]') !== null");
  await click(app, '.search-page [data-tab=chats]');
  await waitFor(app, "return document.querySelectorAll('.history tbody tr').length === 2");
  assert.deepEqual((await attrs(app, '.history tbody tr', 'data-id')).sort(), stored.map((m) => String(m.id)).sort());
  await click(app, `.history tr[data-id="${stored[0].id}"]`);
  await waitFor(app, `return document.querySelector('[data-exchange="${stored[0].id}"] .question')?.textContent === 'Who keeps the lights?'`);
  await app.screenshot('chat-history');
  await script(app, "document.querySelector('.backdrop').click()");
  await waitFor(app, "return document.querySelector('.exchange') === null");

  // Reopen the conversation from the previous chats.
  await openChat(app);
  await click(app, '[data-role=previous]');
  await waitFor(app, `return document.querySelector('[data-conversation="${conversation.id}"]') !== null`);
  await click(app, `[data-conversation="${conversation.id}"] .open`);
  await waitFor(app, "return document.querySelectorAll('.chat-panel .message').length === 4");
  assert.deepEqual(await attrs(app, '.chat-panel .message', 'data-exchange'), stored.flatMap((m) => [String(m.id), String(m.id)]));

  // Regenerate the last answer: it stays the second exchange, rewritten in place.
  // The answer may end at once: watch the busy flag from before the click, so a short turn counts.
  await script(
    app,
    `const panel = document.querySelector('.chat-panel');
     window.__sawBusy = false;
     new MutationObserver((records) => {
       if (panel.dataset.busy === 'true' || records.some((r) => r.oldValue === 'true')) window.__sawBusy = true;
     }).observe(panel, { attributes: true, attributeFilter: ['data-busy'], attributeOldValue: true });
     document.querySelector('[data-role=regenerate]').click();`,
  );
  await waitFor(app, 'return window.__sawBusy === true');
  await idle(app);
  assert.equal(await count(app, '.chat-panel .message'), 4);
  const regenerated = (await invokeOk(app, 'get_conversation_messages', { convId: conversation.id })).data;
  assert.deepEqual(regenerated.map((m) => m.id), stored.map((m) => m.id));
  assert.equal(regenerated[0].assistant, stored[0].assistant);

  // Delete the first exchange.
  await script(app, "document.querySelector('.chat-panel .message.assistant [data-role=delete]').click()");
  await waitFor(app, "return document.querySelector('.chat-panel .message.assistant .confirm') !== null");
  await click(app, '.chat-panel .message.assistant .confirm');
  await waitFor(app, "return document.querySelectorAll('.chat-panel .message').length === 2");
  const left = (await invokeOk(app, 'get_conversation_messages', { convId: conversation.id })).data;
  assert.deepEqual(left.map((m) => m.id), [stored[1].id]);
  await click(app, '.chat-panel [data-role=close]');
  await waitFor(app, "return document.querySelector('.chat-panel') === null");
});

// Asks `question` and, once its answer streams, runs `code` in the same turn of the page if the
// answer is still streaming then. The model's answers may end early (an end-of-turn token is not
// held back), so each try that found the answer over is recorded in `finished` and asked anew.
async function whileStreaming(app, questions, code, finished) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const question = `${questions} ${attempt + 1}`;
    await ask(app, question);
    await waitFor(app, `return ${streamingCheck} || document.querySelector('.chat-panel').dataset.busy === 'false'`, LONG);
    // The roles of the messages once the page has drawn the change, before any later event.
    const roles = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       if (!(${streamingCheck}) || document.querySelector('.chat-panel').dataset.busy !== 'true') return done(null);
       ${code};
       const read = () => [...document.querySelectorAll('.chat-panel .message')].map((m) => m.dataset.role === 'pending' ? 'pending' : m.classList.contains('user') ? 'user' : 'assistant');
       Promise.resolve().then(() => Promise.resolve()).then(() => Promise.resolve()).then(() => done(read()));`,
    );
    if (roles !== null) return { question, roles };
    finished?.push(question);
  }
  throw new Error('no answer streamed long enough');
}

test('chat: streaming answers, a question typed while one streams, closing and cancelling', async () => {
  const { novel, other } = await start('never', 'en');
  await openChat(app);
  // The shade and the close button refuse while busy; a change of language closes the panel and
  // ends the answer, which is not stored.
  const stored0 = [];
  const { question: kept } = await whileStreaming(
    app,
    'Tell me everything.',
    `document.querySelector('.shade').click();
     document.querySelector('.chat-panel [data-role=close]').click();
     window.__stillOpen = document.querySelector('.chat-panel [data-role=close]').disabled;`,
    stored0,
  );
  assert.equal(await script(app, 'return window.__stillOpen'), true);
  // That answer runs to its end and is stored.
  await idle(app, LONG);
  stored0.push(kept);
  await whileStreaming(app, 'Tell me more.', "document.querySelector(`.sidebar button[title='العربية']`).click()", stored0);
  await waitFor(app, "return document.querySelector('.chat-panel') === null");
  const firstNovel = (await invokeOk(app, 'get_conversations', { novelId: novel.id })).data;
  const storedFirst = firstNovel.length === 0 ? [] : (await invokeOk(app, 'get_conversation_messages', { convId: firstNovel[0].id })).data;
  assert.deepEqual(storedFirst.map((m) => m.user), stored0);

  // The worker is free again: the next answer streams, and a question typed meanwhile waits for
  // it, then gets its own answer.
  await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${other.id}"] .title') !== null`);
  await click(app, `.sidebar [data-novel-id="${other.id}"] .title`);
  await waitFor(app, "return document.querySelector('.header .chat')?.disabled === false");
  await openChat(app);
  const asked = [];
  const { question: first, roles } = await whileStreaming(
    app,
    'السؤال الأول',
    `const field = document.querySelector('.chat-panel textarea');
     field.value = 'السؤال الثاني';
     field.dispatchEvent(new Event('input', { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`,
    asked,
  );
  asked.push(first, 'السؤال الثاني');
  assert.deepEqual(roles.slice(-3), ['user', 'pending', 'user']);
  await app.screenshot('chat-waiting-question-ar');
  await idle(app, LONG);
  assert.deepEqual((await messageRoles(app)).slice(-4), ['user', 'assistant', 'user', 'assistant']);
  await waitFor(app, "return [...document.querySelectorAll('.chat-panel .message')].every((m) => m.dataset.exchange !== '')");
  const [conversation] = (await invokeOk(app, 'get_conversations', { novelId: other.id })).data;
  const stored = (await invokeOk(app, 'get_conversation_messages', { convId: conversation.id })).data;
  assert.deepEqual(stored.map((m) => m.user), asked);
  assert.notEqual(stored.at(-2).assistant, stored.at(-1).assistant);
  assert.deepEqual(await attrs(app, '.chat-panel .message', 'data-exchange'), stored.flatMap((m) => [String(m.id), String(m.id)]));

  // Cancelling shows what had arrived, marked, and stores nothing.
  const done = [];
  await whileStreaming(app, 'السؤال الثالث', "document.querySelector('.chat-panel [data-role=cancel]').click()", done);
  await waitFor(app, "return document.querySelector('.chat-panel').dataset.busy === 'false'");
  assert.match(await script(app, "return [...document.querySelectorAll('.chat-panel .message.assistant')].at(-1).textContent"), /— تم الإلغاء —/);
  const after = (await invokeOk(app, 'get_conversation_messages', { convId: conversation.id })).data;
  assert.deepEqual(after.map((m) => m.user), [...asked, ...done]);
  await app.screenshot('chat-cancelled-ar');
});
