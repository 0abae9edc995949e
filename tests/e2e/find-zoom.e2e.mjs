// The shell's find bar (Ctrl+F), in a strip of its own under the page, and page zoom (Ctrl +, Ctrl -, Ctrl 0, Ctrl+wheel), driven through
// the shell's test hooks, which feed the window the same GDK events as the keys and the wheel.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
  await app.waitUntilShown();
});
after(async () => {
  await app?.stop();
});

const script = (code, ...args) => app.driver.executeScript(code, ...args);
const waitForState = (check, what) =>
  app.driver.wait(async () => check(await app.shell('shell_state')), 10000, `waiting for ${what}`);
// The find controller selects the active match: the id of the span holding it.
const selectedSpan = () => script('return window.getSelection().anchorNode?.parentElement?.id ?? null');

// The open bar has a strip of its own under the page, which gives up that height: no control of
// the page (the chat button, a tab) lies under the bar. Closed, the page has its height back.
async function coversNothing(fullHeight) {
  let seen;
  await app.driver.wait(async () => {
    seen = { ...(await app.shell('shell_state')), innerHeight: await script('return window.innerHeight') };
    const [viewHeight, stripHeight] = [seen.view[3], seen.find.strip[3]];
    return stripHeight > 20 && viewHeight + stripHeight === fullHeight && seen.innerHeight === viewHeight;
  }, 10000, 'the page laid out above the bar').catch(() => assert.fail(`the bar shares the page's room: ${JSON.stringify(seen)}`));
  const [, viewTop, , viewHeight] = seen.view;
  assert.ok(seen.find.strip[1] >= viewTop + viewHeight, JSON.stringify(seen));
}

test('Ctrl+F finds every match, steps through them, and Escape closes the bar', async () => {
  await script(`
    const box = document.createElement('div');
    box.id = 'find-fixture';
    box.style.cssText = 'position: fixed; top: 40%; inset-inline: 0; z-index: 1000; background: white';
    for (const id of ['m1', 'm2', 'm3']) {
      const span = document.createElement('span');
      span.id = id;
      span.textContent = 'zanzibarite';
      box.append(span, document.createTextNode(' and '));
    }
    document.body.append(box);`);

  const fullHeight = await script('return window.innerHeight');
  let state = await app.shell('key', { accelerator: '<Control>f' });
  assert.equal(state.find.open, true);
  // No language chosen yet: the page shows Arabic, so the bar lays out right to left.
  await waitForState((s) => s.find.rtl === true, 'the Arabic layout');
  await coversNothing(fullHeight);

  await app.shell('find_text', { text: 'ZANZIBARITE' });
  await waitForState((s) => s.find.count === 3, 'three matches');
  await app.driver.wait(async () => (await selectedSpan()) === 'm1', 5000, 'the first match selected');

  await app.shell('key', { accelerator: 'Return' });
  await app.driver.wait(async () => (await selectedSpan()) === 'm2', 5000, 'Enter moves to the second match');
  await app.shell('key', { accelerator: '<Shift>Return' });
  await app.driver.wait(async () => (await selectedSpan()) === 'm1', 5000, 'Shift+Enter moves back');
  await app.shell('key', { accelerator: '<Shift>Return' });
  await app.driver.wait(async () => (await selectedSpan()) === 'm3', 5000, 'previous wraps to the last match');

  await app.shell('find_text', { text: 'zanzibaritex' });
  await waitForState((s) => s.find.count === 0, 'no match');

  state = await app.shell('key', { accelerator: 'Escape' });
  assert.equal(state.find.open, false);
  assert.equal(state.find.count, null);
  await app.driver.wait(async () => (await script('return window.innerHeight')) === fullHeight, 5000, 'the page its full height again');

  // Keys are found by their place when the layout types another script: Ctrl+ب is Ctrl+F.
  assert.equal((await app.shell('key', { accelerator: '<Control>Arabic_beh', place: 'f' })).find.open, true);
  assert.equal((await app.shell('key', { accelerator: 'Escape' })).find.open, false);
  // A letter of a Latin layout is its own key: Ctrl+U from where the US layout types F is not Ctrl+F.
  assert.equal((await app.shell('key', { accelerator: '<Control>u', place: 'f' })).find.open, false);

  // The bar takes the interface language each time it opens.
  await script('localStorage.setItem("lang", "en")');
  state = await app.shell('key', { accelerator: '<Control>f' });
  assert.equal(state.find.open, true);
  await waitForState((s) => s.find.rtl === false, 'the English layout');
  await coversNothing(fullHeight);
  await app.shell('find_text', { text: 'zanzibarite' });
  await waitForState((s) => s.find.count === 3, 'three matches again');
  // Escape closes the bar from its buttons too, not only from its entry.
  await app.shell('key', { accelerator: 'Tab' });
  state = await app.shell('key', { accelerator: 'Escape' });
  assert.equal(state.find.open, false);
  // A reload takes the bar away with the page it searched.
  await app.shell('key', { accelerator: '<Control>f' });
  await script('window.__beforeReload = true; setTimeout(() => location.reload(), 0)');
  await app.driver.wait(async () => !(await script('return window.__beforeReload === true').catch(() => true)), 10000);
  await waitForState((s) => s.find.open === false, 'the bar closed by the reload');
  await script('localStorage.removeItem("lang")');
});

test("the bar takes the colours of the page's theme each time it opens", async () => {
  // The bar's background is the page's --bg-secondary: dark, then the warm third theme, then light.
  for (const [theme, background] of [['dark', 'rgb(31,41,55)'], ['third', 'rgb(250,240,230)'], ['', 'rgb(248,250,252)']]) {
    await script('document.documentElement.className = arguments[0]', theme);
    await app.shell('key', { accelerator: '<Control>f' });
    await waitForState((s) => s.find.open && s.find.css.includes(`#find-bar { background-color: ${background};`), `the ${theme || 'light'} bar`);
    assert.equal((await app.shell('key', { accelerator: 'Escape' })).find.open, false);
  }
});

test('Ctrl +, Ctrl -, Ctrl 0 and Ctrl+wheel zoom the page within its bounds', async () => {
  const width = () => script('return window.innerWidth');
  const zoomBy = async (accelerator, place) => (await app.shell('key', { accelerator, place })).zoom;
  const natural = await width();

  assert.equal(await zoomBy('<Control>plus'), 1.1);
  assert.equal(await zoomBy('<Control>equal'), 1.25);
  assert.equal(await zoomBy('<Control>minus'), 1.1);
  assert.equal(await zoomBy('<Control>0'), 1);
  assert.equal((await app.shell('scroll', { direction: 'up' })).zoom, 1.1);
  assert.equal((await app.shell('scroll', { direction: 'down' })).zoom, 1);
  assert.equal((await app.shell('scroll', { direction: 'down' })).zoom, 0.9);

  let level = 0;
  for (let i = 0; i < 20; ++i) level = await zoomBy('<Control>plus');
  assert.equal(level, 3);
  // The page is laid out at the new scale: a third of its natural width in CSS pixels.
  await app.driver.wait(async () => Math.abs((await width()) - natural / 3) <= 2, 5000, 'the page laid out at 3x');
  for (let i = 0; i < 20; ++i) level = await zoomBy('<Control>minus');
  assert.equal(level, 0.5);

  assert.equal(await zoomBy('<Control>plus'), 0.67);
  // Keys without Ctrl are the page's own.
  assert.equal(await zoomBy('plus'), 0.67);
  // The zoom keys by their place, as an Arabic layout with its own digits sends them.
  assert.equal(await zoomBy('<Control>Arabic_0', '0'), 1);
  await app.driver.wait(async () => (await width()) === natural, 5000, 'the natural width back');
});
