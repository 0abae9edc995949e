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

const novelTitles = async () => (await app.invoke('get_novels')).value.data.map((novel) => novel.title);

test('every app:// answer carries the strict content security policy', async () => {
  const answers = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const paths = ['/', '/index.html', '/favicon.png', '/no/such/file.js',
      ...[...document.scripts].filter((s) => s.src).map((s) => new URL(s.src).pathname),
      ...[...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname)];
    Promise.all(paths.map(async (p) => {
      const r = await fetch(p);
      return { path: p, status: r.status, policy: r.headers.get('content-security-policy') };
    })).then(done, (e) => done(String(e)));`);
  assert.ok(Array.isArray(answers), String(answers));
  assert.ok(answers.length >= 5, JSON.stringify(answers));
  for (const answer of answers) {
    assert.ok(answer.policy, `${answer.path} has no policy`);
    for (const part of ["default-src 'none'", "frame-src 'none'", "object-src 'none'", "connect-src 'self'",
      "font-src 'self'", "img-src 'self' data:"]) {
      assert.ok(answer.policy.includes(part), `${answer.path}: ${answer.policy} lacks ${part}`);
    }
    assert.match(answer.policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')*;/, answer.path);
  }
  assert.equal(answers.find((a) => a.path === '/no/such/file.js').status, 404);
});

test('the page works under the policy: its inline scripts are allowed by hash and its fonts load', async () => {
  const state = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    (async () => {
      const answer = await fetch('/index.html');
      const policy = answer.headers.get('content-security-policy');
      const page = new DOMParser().parseFromString(await answer.text(), 'text/html');
      const hashes = [];
      for (const script of page.querySelectorAll('script:not([src])')) {
        const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(script.textContent));
        hashes.push("'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'");
      }
      await document.fonts.ready;
      return { policy, hashes, fonts: [...document.fonts].map((font) => font.status) };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.equal(state.error, undefined, state.error);
  for (const hash of state.hashes) assert.ok(state.policy.includes(hash), `${hash} not in ${state.policy}`);
  assert.ok(!state.fonts.includes('error'), JSON.stringify(state.fonts));
});

test('the policy holds in the page: injected inline scripts do not run, other hosts cannot be reached', async () => {
  const outcome = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const script = document.createElement('script');
    script.textContent = 'window.__injected = true';
    document.head.append(script);
    fetch('http://127.0.0.1:9/').then(() => 'reached', () => 'refused').then((remote) =>
      done({ injected: window.__injected === true, remote }));`);
  assert.deepEqual(outcome, { injected: false, remote: 'refused' });
});

test('commands come only from the top frame of the page', async () => {
  const before = await novelTitles();
  await app.driver.executeScript(`
    const frame = document.createElement('iframe');
    frame.id = 'probe';
    document.body.append(frame);`);
  const frame = await app.driver.findElement({ css: '#probe' });
  await app.driver.switchTo().frame(frame);
  const seen = await app.driver.executeScript(`
    const text = JSON.stringify({ cmd: 'create_novel', args: { title: 'from a frame' } });
    window.parent.postMessage({ varno: 'call', id: 4242, text }, '*');
    window.top.postMessage({ varno: 'call', id: 4243, text }, '*');
    window.postMessage({ varno: 'call', id: 4244, text }, '*');
    return typeof window.webkit?.messageHandlers?.varno;`);
  await app.driver.switchTo().defaultContent();
  assert.equal(seen, 'undefined');
  // Messages are handled in order: had the frame's calls been taken, the novel would be listed.
  assert.deepEqual(await novelTitles(), before);
  assert.equal((await app.invoke('create_novel', { title: 'from the page' })).ok, true);
  const after = await novelTitles();
  assert.ok(after.includes('from the page'));
  assert.ok(!after.includes('from a frame'));
  assert.equal(await app.driver.executeScript('return typeof window.webkit?.messageHandlers?.varno'), 'undefined');
});

test('texts: invalid arguments are named as such; every character of a name is kept', async () => {
  const sent = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    const replies = {};
    const texts = { nan: '{"cmd":"get_novels","args":{"a":NaN}}', nul: '{"cmd":"get\\\\u0000novels","args":{}}' };
    window.addEventListener('message', (event) => {
      const data = event.data;
      if (event.source !== window || !data || data.varno !== 'reply' || !(data.id in ids)) return;
      replies[ids[data.id]] = data.error;
      if (Object.keys(replies).length === 2) done(replies);
    });
    const ids = { 7001: 'nan', 7002: 'nul' };
    window.postMessage({ varno: 'call', id: 7001, text: texts.nan }, '/');
    window.postMessage({ varno: 'call', id: 7002, text: texts.nul }, '/');`);
  assert.deepEqual(sent, {
    nan: 'invalid args `args` for command `get_novels`: the arguments are not valid JSON',
    nul: 'Command get\\u0000novels not found',
  });
});

test('large texts cross whole and in order; only the bridge can hand one over', async () => {
  // A call of 900,000 characters, uploaded in pieces, goes ahead of the calls after it, and the
  // answers, the two large ones read in pieces of 1 MiB, come back whole and in the order given. The pieces of the call are cut next to
  // an emoji's two halves (the call's text starts with 39 characters before the title), and "€"
  // takes three bytes, so that some piece of each answer is cut next to a character's bytes.
  const title = '€'.repeat(524248) + '😀' + '€'.repeat(400000);
  const outcome = await app.driver.executeAsyncScript(`
    const [title, done] = arguments;
    const replies = { order: [] };
    window.addEventListener('message', (event) => {
      const data = event.data;
      if (event.source !== window || !data || data.varno !== 'reply' || !(data.id in names)) return;
      replies[names[data.id]] = data.ok ? JSON.parse(data.text) : data.error;
      replies.order.push(names[data.id]);
      if (replies.order.length === 3) done(replies);
    });
    const names = { 8001: 'created', 8002: 'listed', 8003: 'models' };
    window.postMessage({ varno: 'call', id: 8001, text: JSON.stringify({ cmd: 'create_novel', args: { title } }) }, '/');
    window.postMessage({ varno: 'call', id: 8002, text: JSON.stringify({ cmd: 'get_novels', args: {} }) }, '/');
    window.postMessage({ varno: 'call', id: 8003, text: JSON.stringify({ cmd: 'list_models', args: {} }) }, '/');`, title);
  assert.equal(outcome.created.data?.title, title);
  assert.ok(outcome.listed.data.some((novel) => novel.title === title), 'the call after it saw the novel');
  assert.ok(Array.isArray(outcome.models.files), JSON.stringify(outcome.models));
  assert.deepEqual(outcome.order, ['created', 'listed', 'models']);

  // The page reaches neither side of the transfer: without the bridge's token no upload is kept,
  // and no answer is kept under a key the page makes up.
  const statuses = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    Promise.all([
      fetch('/.bridge/upload/guess/9001/0', { method: 'POST', body: JSON.stringify({ cmd: 'create_novel', args: { title: 'smuggled' } }) }),
      fetch('/.bridge/answer/1-00/0'),
    ]).then((answers) => done(answers.map((answer) => answer.status)), (error) => done(String(error)));`);
  assert.deepEqual(statuses, [404, 404]);
  // Naming the refused upload in a call finds nothing.
  const smuggled = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    window.addEventListener('message', (event) => { if (event.data?.varno === 'reply' && event.data.id === 9002) done(event.data); });
    window.postMessage({ varno: 'call', id: 9002, text: '#9001' }, '/');`);
  assert.deepEqual([smuggled.ok, smuggled.error], [false, 'the message has no command name']);
  assert.ok(!(await novelTitles()).includes('smuggled'));
});
