// The model's opinion on a trace measure in the real window, with a tiny model written at test
// time: the button waits for the model, the answer streams into the result panel and is saved
// as a critique of the novel under the measure's name.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clickPanel, LONG, panelButton, waitForAnswer } from './assistant-flow.mjs';
import { reloadWith, startModelApp, waitFor, writeModel } from './flows.mjs';
import { clickText, script } from './writing-flow.mjs';

test("the model's opinion on the pacing of a novel, saved as a trace critique", async () => {
  const app = await startModelApp();
  try {
    const model = writeModel(app.dataHome);
    const novel = (await app.invoke('create_novel', { title: 'Quiet Harbour', language: 'en' })).value.data;
    const chapter = (await app.invoke('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'Dawn' })).value.data;
    for (const [index, text] of ['Boats rest. Gulls wait.', 'The tide turned slowly while the old keeper counted the lights.'].entries()) {
      await app.invoke('create_paragraph', { chapterId: chapter.id, paragraphNumber: index + 1, text });
    }
    await reloadWith(app, { lang: 'en', terms_agreed: 'true', activeModel: model });
    await clickText(app, '.sidebar [data-novel-id] .title', 'Quiet Harbour');
    await waitFor(app, "return document.querySelector('.chapter-list') !== null");
    await clickText(app, '.header .tab-link', 'Trace');
    await waitFor(app, "return document.querySelectorAll('.trace .card').length === 1");
    await clickText(app, '.trace .tab', 'Pacing');
    await waitFor(app, "return document.querySelectorAll('.trace .bar').length === 2");

    // The button waits for the model.
    await waitFor(app, "return document.querySelector('.trace .opinion').disabled === false", LONG);
    assert.equal(await script(app, "return document.querySelector('.trace .opinion').textContent"), "Model's opinion");
    await script(app, "document.querySelector('.trace .opinion').click()");
    await waitFor(app, "return document.querySelector('.panel') !== null");
    assert.equal(await script(app, "return document.querySelector('.panel').dataset.action"), 'trace_opinion');
    assert.equal(await script(app, "return document.querySelector('.panel .head .title').textContent"), 'Pacing');
    await waitForAnswer(app);
    assert.equal(await panelButton(app, 'accept'), null);
    await clickPanel(app, 'save');
    await waitFor(app, "return document.querySelector('.panel [data-role=save]').disabled === true && !document.querySelector('.panel [data-role=save]').textContent.includes('...')");
    await app.screenshot('trace-opinion-saved');

    const critiques = (await app.invoke('list_critiques_for_review', { novelId: novel.id, q: '', limit: 50, offset: 0 })).value.data;
    assert.equal(critiques.length, 1);
    assert.deepEqual([critiques[0].ctype, critiques[0].label, critiques[0].chapter_id, critiques[0].para_id], ['trace_critique', 'Pacing', null, null]);
    assert.ok(critiques[0].text.length > 0);

    await clickPanel(app, 'close');
    await waitFor(app, "return document.querySelector('.panel') === null");
  } finally {
    await app.stop();
  }
});
