// A cancel from one view never undoes another view's work: a Rephrase that waits in the editor
// behind a priming of the novel's data, and is cancelled there, leaves the priming to finish.
// The generated model is larger than the other runs' so that the priming lasts seconds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freshScenario, reloadWith, script, startModelApp, waitFor } from './flows.mjs';

const LONG = 240000; // a priming on a loaded machine

const panelStatus = (app) => script(app, "return document.querySelector('.panel')?.dataset.status ?? null");
const dataStateExists = async (app, novelId, lang) => (await app.invoke('data_kv_exists', { novelId, lang })).value;

// One application for both languages; each starts from a fresh page and novel.
let app;
before(async () => {
  // 16 GiB: a context of 16,000 tokens, of which the novel's data fills its 8,000.
  app = await startModelApp({ env: { VARNO_TEST_MEMORY_BYTES: String(16 * 2 ** 30) } });
  const folder = path.join(app.dataHome, 'VarnoNovels', 'model');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(process.env.VARNO_TEST_GGUF, [path.join(folder, 'tiny.gguf'), '--embedding-length', '128', '--block-count', '4']);
});
after(() => app?.stop());

async function primingSpared(lang) {
  await freshScenario(app);
  const novel = (await app.invoke('create_novel', { title: 'Harbour', language: lang })).value.data;
  const chapter = (await app.invoke('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'One' })).value.data;
  await app.invoke('create_paragraph', { chapterId: chapter.id, paragraphNumber: 1, text: 'The boats came in late.' });
  const entry = { novelId: novel.id, title: 'Port', section: 'Places', content: 'A small harbour town. '.repeat(400), lang };
  assert.equal((await app.invoke('create_knowledge_entry', entry)).value.success, true);
  await reloadWith(app, { lang, terms_agreed: 'true', activeModel: 'tiny.gguf' }, { ready: `document.querySelector('.sidebar [data-novel-id="${novel.id}"]') !== null` });
  await script(app, `document.querySelector('.sidebar [data-novel-id="${novel.id}"] .title').click()`);
  await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");

  // "Initialize data" on the search page's data tab, once the model is ready.
  await script(app, "document.querySelector('header [data-view=search]').click()");
  await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
  await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
  await waitFor(app, "const b = document.querySelector('.search-page .prime'); return b !== null && !b.disabled", LONG);
  await script(app, "document.querySelector('.search-page .prime').click()");
  await waitFor(app, "return document.querySelector('.search-page .prime .spinner') !== null");

  // Rephrase in the editor waits behind the priming; its Cancel goes out while both are open.
  await script(app, "document.querySelector('header .novel-title').click()");
  await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");
  await script(app, "document.querySelector('[data-chapter-id]').click()");
  await waitFor(app, "const b = document.querySelector('[data-paragraph-id] .btn-icon'); return b !== null && !b.disabled");
  await script(app, "document.querySelector('[data-paragraph-id] .btn-icon').click()");
  await waitFor(app, "return document.querySelector('.panel')?.dataset.status === 'loading'");
  await script(app, "document.querySelector('.panel [data-role=cancel]').click()");
  assert.equal(await panelStatus(app), 'cancelled');
  // Read after the cancel went out: the priming had not ended before it.
  assert.equal(await dataStateExists(app, novel.id, lang), false, 'the priming was still running when the cancel went out');
  await app.screenshot(`priming-cancel-${lang}-cancelled`);
  await script(app, "document.querySelector('.panel [data-role=close]').click()");

  // The priming ends as built: its state is saved and the search page no longer offers it.
  await app.driver.wait(() => dataStateExists(app, novel.id, lang), LONG, 'the priming never saved its state');
  await script(app, "document.querySelector('header [data-view=search]').click()");
  await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
  await script(app, "document.querySelector('.search-page [data-tab=data]').click()");
  await waitFor(app, "return document.querySelector('.knowledge') !== null && document.querySelector('.search-page .prime') === null");

  // The cancelled request's end went to its own ticket: a new Rephrase gets its own answer.
  await script(app, "document.querySelector('header .novel-title').click()");
  await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");
  await script(app, "document.querySelector('[data-chapter-id]').click()");
  await waitFor(app, "const b = document.querySelector('[data-paragraph-id] .btn-icon'); return b !== null && !b.disabled");
  await script(app, "document.querySelector('[data-paragraph-id] .btn-icon').click()");
  await waitFor(app, "return document.querySelector('.panel')?.dataset.status === 'done'", LONG);
}

for (const lang of ['ar', 'en']) {
  test(`a cancel in the editor leaves a priming of the novel's data to finish (${lang})`, () => primingSpared(lang));
}
