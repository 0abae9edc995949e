import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { startApp } from './harness.mjs';

let app;
before(async () => {
  // The start-up trace marks when "backend-ready" reaches the page, whichever page it is.
  app = await startApp({ env: { VARNO_STARTUP_TRACE: '1' } });
});
after(async () => {
  await app?.stop();
});

test('the page comes from the embedded assets and the window shows after app_ready', async () => {
  assert.equal(await app.driver.getCurrentUrl(), 'app://localhost/index.html');
  await app.waitUntilShown();
});

test('the app scheme serves inflated assets with bare types and 404 for missing files', async () => {
  const fetched = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    Promise.all(['/index.html', '/no/such/file.js'].map(async (p) => {
      const r = await fetch(p);
      return { status: r.status, type: r.headers.get('content-type'), body: await r.text() };
    })).then(done, (e) => done(String(e)));`);
  assert.equal(fetched[0].status, 200);
  assert.equal(fetched[0].type, 'text/html');
  assert.match(fetched[0].body, /^<!doctype html>/i);
  assert.equal(fetched[1].status, 404);
});

test('the page hears backend-ready', async () => {
  await app.driver.wait(async () => app.log().includes('startup backend-ready-delivered'), 30000);
  // The stand-in page also shows that its listener ran.
  const marker = await app.driver.executeScript("return document.getElementById('backend-ready')?.textContent ?? null");
  if (marker !== null) {
    await app.driver.wait(
      async () => (await app.driver.executeScript("return document.getElementById('backend-ready').textContent")) === 'backend-ready: received',
      30000,
    );
  }
});

test('a data command round-trips through the dispatcher', async () => {
  const answer = await app.invoke('get_novels');
  assert.deepEqual(answer, { ok: true, value: { success: true, data: [], error: null } });
});

test('plugin commands: granted ones run, others get the ACL text', async () => {
  const refused = ['plugin:shell|execute', 'plugin:window|set_size', 'plugin:window|close', 'plugin:nothing|at_all'];
  for (const key of refused) {
    assert.deepEqual(await app.invoke(key, {}), { ok: false, error: `Command ${key} not allowed by ACL` }, key);
  }
  const listen = await app.invoke('plugin:event|listen', { event: 'ai-done', target: { kind: 'Any' }, handler: 1 });
  assert.equal(listen.ok, true);
  assert.equal(typeof listen.value, 'number');
  assert.deepEqual(await app.invoke('plugin:event|unlisten', { event: 'ai-done', eventId: listen.value }), { ok: true, value: null });

  const outside = await app.invoke('plugin:shell|open', { path: 'file:///etc/passwd' });
  assert.equal(outside.ok, false);
  assert.match(outside.error, /scope/);
});

test('navigation away from the application is refused', async () => {
  await app.driver.executeScript("window.location.href = 'http://127.0.0.1:9/elsewhere'");
  // A command answered afterwards shows the page is still the application's own.
  assert.equal((await app.invoke('plugin:event|listen', { event: 'x', handler: 2 })).ok, true);
  assert.equal(await app.driver.getCurrentUrl(), 'app://localhost/index.html');
});

test('a screenshot of the shown window', async () => {
  const file = await app.screenshot('smoke');
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  assert.ok(bytes.readUInt32BE(16) > 0 && bytes.readUInt32BE(20) > 0);
});
