// A chapter of 1,000 paragraphs, drawn in slices with the cards off the screen not laid out:
// find in page finds a word in every paragraph that has it, the last one too, and shows it.
// Dragging a paragraph to the bottom edge of the window scrolls the list while the pointer rests
// there, so the paragraph can be dropped far below the screen; at the top edge (over the header)
// the list scrolls back up.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startApp } from './harness.mjs';
import { importLongChapter, openLongChapter, script, waitFor } from './writing-flow.mjs';

const COUNT = 1000;

test('find and drag in a chapter of 1,000 paragraphs', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    const { chapterId } = await importLongChapter(app, { language: 'en', text: 'Paragraph text.', mark: 'zanzibarite', marked: [1, 500, COUNT] });
    await script(app, `localStorage.setItem('lang', 'en'); localStorage.setItem('terms_agreed', 'true');
      window.__beforeReload = true; setTimeout(() => location.reload(), 0)`);
    await waitFor(app, "return !window.__beforeReload && document.querySelector('.sidebar [data-novel-id] .title') !== null");
    await script(app, "document.querySelector('.sidebar [data-novel-id] .title').click()");
    await waitFor(app, "return document.querySelector('[data-chapter-id]') !== null");
    await openLongChapter(app, chapterId, COUNT);
    const stored = async () => (await app.invoke('get_paragraphs', { chapterId })).value.data;
    const lastId = (await stored()).find((p) => p.paragraph_number === COUNT).id;
    const scrollTop = () => script(app, "return document.querySelector('.main').scrollTop");

    // Find in page: the three paragraphs with the word, the last of the chapter shown when reached.
    assert.equal((await app.shell('key', { accelerator: '<Control>f' })).find.open, true);
    await app.shell('find_text', { text: 'Zanzibarite' });
    await app.driver.wait(async () => (await app.shell('shell_state')).find.count === 3, 10000, 'three matches');
    await app.shell('key', { accelerator: 'Return' });
    await app.shell('key', { accelerator: 'Return' });
    const selected = () => script(app, 'return window.getSelection().anchorNode?.parentElement?.id ?? null');
    await app.driver.wait(async () => (await selected()) === `para-text-${lastId}`, 5000, 'the third match selected').catch(async () => assert.fail(`selected: ${await selected()}`));
    const inView = await script(
      app,
      `const r = document.getElementById(arguments[0]).getBoundingClientRect(); const m = document.querySelector('.main').getBoundingClientRect();
       return r.bottom > m.top && r.top < m.bottom`,
      `para-text-${lastId}`,
    );
    assert.ok(inView, 'the last paragraph is scrolled into view');
    assert.equal((await app.shell('key', { accelerator: 'Escape' })).find.open, false);
    await script(app, "document.querySelector('.main').scrollTop = 0");

    const firstId = (await stored()).find((p) => p.paragraph_number === 1).id;
    const [handleX, handleY] = await script(
      app,
      `const r = document.querySelector('[data-paragraph-id="${firstId}"] .handle').getBoundingClientRect();
       return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`,
    );
    const height = await script(app, 'return window.innerHeight');
    assert.equal(await scrollTop(), 0);
    const onFirstScreen = await script(app, "return [...document.querySelectorAll('[data-paragraph-id]')].filter((c) => c.getBoundingClientRect().top < window.innerHeight).length");

    // Press on the first paragraph's handle, move to 10 px above the window's bottom and rest.
    const drag = app.driver.actions({ async: true });
    await drag
      .move({ x: handleX, y: handleY })
      .press()
      .move({ x: handleX, y: handleY + 40, duration: 100 })
      .move({ x: handleX, y: height - 10, duration: 200 })
      .perform();
    assert.ok(await script(app, `return document.querySelector('[data-paragraph-id="${firstId}"]').classList.contains('dragged')`), 'the drag started');
    // The pointer rests (the button stays pressed between action calls) while the list scrolls.
    await app.driver
      .wait(async () => (await scrollTop()) > 1000, 15000)
      .catch(async () => assert.fail(`the list did not scroll while the pointer rested at the edge (${await scrollTop()} px)`));

    // A little higher, out of the edge zone: the scrolling stops; release on the card there.
    await app.driver.actions({ async: true }).move({ x: handleX, y: Math.round(height / 2), duration: 100 }).perform();
    const stopped = await scrollTop();
    await app.driver.sleep(300);
    assert.equal(await scrollTop(), stopped, 'no scrolling outside the edge zones');
    // The card under the pointer is the drop target (outlined); between two cards there is none.
    let targetId = null;
    for (let y = Math.round(height / 2); targetId === null && y < height - 80; y += 25) {
      await app.driver.actions({ async: true }).move({ x: handleX, y, duration: 50 }).perform();
      targetId = await script(app, "const card = document.querySelector('.card.target'); return card ? Number(card.dataset.paragraphId) : null");
    }
    assert.ok(targetId !== null, 'a card under the pointer');
    await app.driver.actions({ async: true }).release().perform();

    await app.driver.wait(async () => (await stored()).find((p) => p.id === firstId).paragraph_number > 1, 10000);
    const moved = (await stored()).find((p) => p.id === firstId).paragraph_number;
    const target = (await stored()).find((p) => p.id === targetId).paragraph_number;
    assert.ok(moved > onFirstScreen + 5, `the paragraph moved below the first screen of ${onFirstScreen} (to ${moved})`);
    assert.equal(target, moved - 1, 'dropped where the card under the pointer was');

    // Dragging the last paragraph up over the header scrolls back to the top.
    await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${COUNT}`);
    await script(app, "document.querySelector('.main').scrollTop = document.querySelector('.main').scrollHeight");
    const [lastX, lastY] = await script(
      app,
      `const cards = document.querySelectorAll('[data-paragraph-id]');
       const r = cards[cards.length - 1].querySelector('.handle').getBoundingClientRect();
       return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`,
    );
    const bottom = await scrollTop();
    await app.driver
      .actions({ async: true })
      .move({ x: lastX, y: lastY })
      .press()
      .move({ x: lastX, y: lastY - 40, duration: 100 })
      .move({ x: lastX, y: 20, duration: 200 })
      .perform();
    await app.driver.wait(async () => (await scrollTop()) < bottom - 1000, 15000).catch(() => {});
    const up = await scrollTop();
    // Released over the header: no card there, the order stays.
    await app.driver.actions({ async: true }).release().perform();
    assert.ok(up < bottom - 1000, `the list scrolled up (${bottom} → ${up} px)`);
  } finally {
    await app.stop();
  }
});
