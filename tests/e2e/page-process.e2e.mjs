// The page's process and the window: a page whose web process is killed comes back where the
// author was and says so, a page that keeps dying is not reloaded without end, and a large save
// posted as the window closes is stored.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { createRequire } from 'node:module';

import { spawn } from 'node:child_process';
import { once } from 'node:events';

import { invokeData, script } from './flows.mjs';
import { freePort, startApp, startXvfb, stopProcess } from './harness.mjs';

const WebSocket = createRequire(path.join(process.env.VARNO_E2E_MODULES, 'node_modules', '/'))('ws');

// WebKit's web processes below the application's process.
function webProcesses(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid && path.basename(fs.readlinkSync(`/proc/${entry}/exe`)) === 'WebKitWebProcess') found.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

// WebDriver ends its session when the page's process dies, so the page that comes back is read
// through WebKit's own remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER): `expression` evaluated
// in the page, its value, or undefined while no page answers. One look at a time.
async function evaluateInPage(address, expression) {
  let socket;
  try {
    const listing = await (await fetch(`http://${address}/`, { signal: AbortSignal.timeout(3000) })).text();
    const found = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(listing);
    if (!found) return undefined;
    socket = new WebSocket(`ws://${address}${found[1]}`);
    return await new Promise((resolve, reject) => {
      socket.on('error', reject);
      socket.on('message', (raw) => {
        const message = JSON.parse(raw.toString());
        if (message.method === 'Target.targetCreated') {
          const inner = { id: 1, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
          socket.send(JSON.stringify({ id: 1, method: 'Target.sendMessageToTarget',
            params: { targetId: message.params.targetInfo.targetId, message: JSON.stringify(inner) } }));
        } else if (message.method === 'Target.dispatchMessageFromTarget') {
          const answer = JSON.parse(message.params.message);
          resolve(answer.result?.wasThrown ? undefined : answer.result?.result?.value);
        }
      });
      setTimeout(() => resolve(undefined), 5000);
    });
  } catch {
    return undefined;
  } finally {
    socket?.terminate();
  }
}

async function waitInPage(address, expression, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await evaluateInPage(address, expression);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// The application run without WebDriver (whose session ends with the page's process), read and
// driven through WebKit's remote inspector on a free port of the loopback.
async function startInspectedApp(env = {}) {
  const xvfb = await startXvfb();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-page-'));
  const inspector = `127.0.0.1:${await freePort()}`;
  const child = spawn(process.env.VARNO_APP, [], {
    env: { ...process.env, DISPLAY: xvfb.display, XDG_DATA_HOME: scratch, XDG_CACHE_HOME: path.join(scratch, 'cache'),
      XDG_CONFIG_HOME: path.join(scratch, 'config'), XDG_RUNTIME_DIR: scratch, GSETTINGS_BACKEND: 'memory',
      NO_AT_BRIDGE: '1', WEBKIT_INSPECTOR_HTTP_SERVER: inspector, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (chunk) => (log += chunk));
  child.stderr.on('data', (chunk) => (log += chunk));
  const exited = once(child, 'exit');
  const app = {
    pid: child.pid,
    log: () => log,
    // The page's value of `expression` once it is truthy.
    until: (expression, what, timeoutMs) => waitInPage(inspector, expression, what, timeoutMs),
    // Runs `body` (a script that reads its arguments from `input` and calls done(value)) in the
    // page; its value.
    async run(body, ...args) {
      const key = `__run${Math.random().toString(36).slice(2)}`;
      await app.until(`(() => { const input = ${JSON.stringify(args)}; const done = (value) => (window.${key} = JSON.stringify(value ?? null));
        (async () => { ${body} })(); return true; })()`, 'the script to start');
      return JSON.parse(await app.until(`window.${key}`, 'the script to finish'));
    },
    // Sends a command through the page's bridge, as the page does; its data.
    async call(cmd, args) {
      const answer = await app.run(`const [cmd, args] = input;
        const id = 3e9 + Math.floor(Math.random() * 1e9);
        window.addEventListener('message', function onReply(event) {
          if (event.source !== window || event.data?.varno !== 'reply' || event.data.id !== id) return;
          window.removeEventListener('message', onReply);
          done(event.data.ok ? JSON.parse(event.data.text) : { error: event.data.error });
        });
        window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd, args }) }, '/');`, cmd, args);
      assert.ok(answer.success, `${cmd}: ${JSON.stringify(answer)}`);
      return answer.data;
    },
    async waitForExit(timeoutMs) {
      return Promise.race([exited.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), timeoutMs))]);
    },
    async stop() {
      await stopProcess(child);
      await stopProcess(xvfb.process);
      fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
  return app;
}

function killPage(pid) {
  const pids = webProcesses(pid);
  assert.ok(pids.length > 0, 'a web process runs');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
}

async function novelWithChapter(app, title) {
  const novel = await invokeData(app, 'create_novel', { title, language: 'en' });
  const chapter = await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'The first' });
  return { novel, chapter };
}


// The page in English (or Arabic) with the novel's chapter list, or `chapterId` open.
async function openPlace(app, lang, novelId, chapterId = null) {
  await app.until(`(() => { localStorage.setItem('lang', '${lang}'); localStorage.setItem('terms_agreed', 'true');
    window.__leaving = true; setTimeout(() => location.reload(), 0); return true; })()`, 'the reload to start');
  const novel = `.sidebar [data-novel-id="${novelId}"] .title`;
  await app.until(`!window.__leaving && document.querySelector('${novel}') !== null`, 'the novel list');
  await app.until(`(document.querySelector('${novel}')?.click(), document.querySelector('[data-chapter-id]') !== null)`, 'the chapter list');
  if (chapterId === null) return;
  await app.until(`(document.querySelector('[data-chapter-id="${chapterId}"]')?.click(), document.querySelector('.paragraph-input') !== null)`, 'the chapter');
}

test('a killed page comes back on its chapter with a notice, every acknowledged save kept; a crash loop is told', async () => {
  const app = await startInspectedApp({ VARNO_TEST_ERROR_DIALOG: 'print' });
  try {
    await app.until("document.querySelector('#app > *') !== null", 'the page');
    const novel = await app.call('create_novel', { title: 'Survives its page', language: 'en' });
    const chapter = await app.call('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'The first' });
    await openPlace(app, 'en', novel.id, chapter.id);

    // Saves acknowledged to the page just before its process dies.
    const saved = Array.from({ length: 20 }, (_, i) => `Acknowledged paragraph ${i + 1}`);
    const acknowledged = await app.run(`const [chapterId, texts] = input;
      const answers = texts.map((text, i) => new Promise((resolve) => {
        const id = 7e9 + i;
        window.addEventListener('message', function onReply(event) {
          if (event.source !== window || event.data?.varno !== 'reply' || event.data.id !== id) return;
          window.removeEventListener('message', onReply);
          resolve(event.data.ok && JSON.parse(event.data.text).success);
        });
        window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd: 'create_paragraph',
          args: { chapterId, paragraphNumber: i + 1, text } }) }, '/');
      }));
      done((await Promise.all(answers)).every(Boolean));`, chapter.id, saved);
    assert.equal(acknowledged, true, 'every save was acknowledged');
    killPage(app.pid);

    const back = JSON.parse(await app.until(
      `document.querySelector('[data-question=page-restarted]') && document.querySelector('.paragraph-input')
         && document.querySelectorAll('[data-paragraph-id]').length === ${saved.length}
         && JSON.stringify({ notice: document.querySelector('[data-question=page-restarted]').textContent,
                             hash: location.hash, shown: document.querySelector('.main').textContent })`,
      'the page back on its chapter with the notice'));
    assert.match(back.notice, /stopped working and was loaded again/);
    assert.match(back.notice, /saved work is intact/);
    assert.equal(back.hash, '', 'a later reload is an ordinary one');
    assert.ok(back.shown.includes('The first'), 'the chapter is named');
    // The chapter shown is read again from the database: every acknowledged save is there.
    for (const text of saved) assert.ok(back.shown.includes(text), `the chapter shows "${text}"`);

    // Ended again this soon: told, not reloaded (the test hook answers "close").
    killPage(app.pid);
    assert.equal(await app.waitForExit(20000), true, 'the application ends when the author chooses to close');
    assert.match(app.log(), /error dialog: The page stopped again soon after it was restarted/);
  } finally {
    await app.stop();
  }
});

test('the notice speaks the interface language', async () => {
  const app = await startInspectedApp();
  try {
    await app.until("document.querySelector('#app > *') !== null", 'the page');
    const novel = await app.call('create_novel', { title: 'رواية', language: 'ar' });
    await app.call('create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'الأول' });
    await openPlace(app, 'ar', novel.id);
    killPage(app.pid);
    const notice = await app.until(
      "document.querySelector('[data-chapter-id]') && document.querySelector('[data-question=page-restarted]')?.textContent",
      'the chapter list with the notice');
    assert.match(notice, /أُعيد تحميلها/);
  } finally {
    await app.stop();
  }
});

// The chapter scrolled far down, on its list or on the edit page of a paragraph there: after the
// page's process ends, that paragraph is where it was on the list, at once or after going back.
test('the place in a long chapter comes back with the page, on the list and behind the edit page', async () => {
  for (const on of ['paragraphs', 'edit']) {
    const app = await startInspectedApp();
    try {
      await app.until("document.querySelector('#app > *') !== null", 'the page');
      const lines = ['###NOVEL', `Far down (${on})`, '###CHAPTER', 'Long'];
      for (let n = 1; n <= 120; n++) lines.push('###PARAG', `${n}. The swallow stayed behind for the prince, and the winter came.`);
      const { novel_id: novelId } = await app.call('import_novel', { content: `${lines.join('\n')}\n`, novelType: 'import', language: 'en' });
      const [chapter] = await app.call('get_chapters', { novelId });
      await openPlace(app, 'en', novelId, chapter.id);
      await app.until("document.querySelectorAll('[data-paragraph-id]').length === 120", 'every card');

      // A card well inside the screen once the chapter is scrolled down, and its distance from
      // the top of the main area.
      const before = await app.run(`const main = document.querySelector('.main');
        main.scrollTop = 3000;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const top = (card) => card.getBoundingClientRect().top - main.getBoundingClientRect().top;
        const card = [...document.querySelectorAll('[data-paragraph-id]')].find((each) => top(each) > 100);
        if (input[0] === 'edit') [...card.querySelectorAll('.btn-icon')].find((button) => button.textContent.includes('Edit')).click();
        done({ id: card.dataset.paragraphId, top: top(card), scrollTop: main.scrollTop });`, on);
      assert.ok(before.scrollTop > 2000, `scrolled: ${JSON.stringify(before)}`);
      // The page has taken in the move (the session's storage names the view) and drawn since.
      await app.until(`JSON.parse(sessionStorage.getItem('varno-place') ?? 'null')?.view === '${on}'`, 'the view kept');
      await app.run('requestAnimationFrame(() => requestAnimationFrame(() => done()))');
      killPage(app.pid);

      const card = `document.querySelector('[data-paragraph-id="${before.id}"]')`;
      const topOfCard = `(${card}.getBoundingClientRect().top - document.querySelector('.main').getBoundingClientRect().top)`;
      if (on === 'edit') {
        await app.until("document.querySelector('[data-question=page-restarted]') && document.querySelector('.edit-page textarea')", 'the edit page back');
        await app.until("([...document.querySelectorAll('.bottom-bar .btn-std')].find((button) => button.textContent.includes('Cancel'))?.click(), true)", 'going back');
      }
      await app.until(`document.querySelector('[data-question=page-restarted]') && ${card} && Math.abs(${topOfCard} - ${before.top}) <= 2`,
        `paragraph ${before.id} at ${before.top} px (${on})`, 20000);
    } finally {
      await app.stop();
    }
  }
});

test('a save of 200,000 characters posted as the window closes is stored', async () => {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-close-save-'));
  const text = 'كلمة '.repeat(40000).trimEnd() + '.';
  try {
    let chapterId;
    let paragraphId;
    const first = await startApp({ dataHome });
    try {
      await first.waitUntilShown();
      const { chapter } = await novelWithChapter(first, 'Last words');
      chapterId = chapter.id;
      paragraphId = (await invokeData(first, 'create_paragraph', { chapterId: chapter.id, paragraphNumber: 1, text: 'short' })).id;
      // The close request reaches the window while the save's pieces are still being uploaded.
      await script(
        first,
        `const [id, text] = arguments;
         window.postMessage({ varno: 'call', id: 6e9, text: JSON.stringify({ cmd: 'automation:close', args: {} }) }, '/');
         window.postMessage({ varno: 'call', id: 6e9 + 1, text: JSON.stringify({ cmd: 'update_paragraph', args: { paragraphId: id, newText: text } }) }, '/');`,
        paragraphId,
        text,
      );
      assert.equal(await first.waitForExit(20000), true, 'the window closed');
    } finally {
      await first.stop();
    }
    const second = await startApp({ dataHome });
    try {
      await second.waitUntilShown();
      const paragraphs = await invokeData(second, 'get_paragraphs', { chapterId });
      const stored = paragraphs.find((paragraph) => paragraph.id === paragraphId)?.text;
      assert.equal(stored?.length, text.length, 'the whole save was stored');
      assert.equal(stored, text);
    } finally {
      await second.stop();
    }
  } finally {
    fs.rmSync(dataHome, { recursive: true, force: true });
  }
});
