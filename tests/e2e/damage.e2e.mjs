// A data file that cannot be used: the author sees a dialog with the reason and the file's place,
// the program ends with 101, and the file is left byte for byte as it was.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startApp, startXvfb, stopProcess } from './harness.mjs';

let xvfb;
let scratch;
before(async () => {
  xvfb = await startXvfb();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-damage-'));
});
after(async () => {
  await stopProcess(xvfb?.process);
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Runs the program until it ends. With `dialogHook` the error dialog prints its texts instead of
// showing; otherwise `whileRunning` deals with the real dialog. `whileRunning` receives the
// program's process.
async function run(dataHome, { dialogHook = true, whileRunning = async () => {} } = {}) {
  const env = { ...process.env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1', DISPLAY: xvfb.display,
    XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: path.join(scratch, 'cache'), VARNO_TEST_ERROR_DIALOG: 'print' };
  delete env.WAYLAND_DISPLAY;
  if (!dialogHook) delete env.VARNO_TEST_ERROR_DIALOG;
  // A process group of its own, so that the web processes it started can be waited for.
  const child = spawn(process.env.VARNO_APP, [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => (stdout += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
  const exited = once(child, 'exit');
  try {
    await whileRunning(child);
  } catch (error) {
    child.kill('SIGKILL');
    await exited;
    await endGroup(child.pid);
    throw error;
  } finally {
    clearTimeout(timer);
  }
  const [code] = await exited;
  await endGroup(child.pid);
  return { code, stdout, stderr };
}

// Waits until every process of the group has ended (they end once the program has gone), and
// ends the stragglers.
async function endGroup(group) {
  const alive = () => {
    try {
      process.kill(-group, 0);
      return true;
    } catch {
      return false;
    }
  };
  for (let waited = 0; alive() && waited < 100; waited++) await new Promise((resolve) => setTimeout(resolve, 50));
  if (alive()) process.kill(-group, 'SIGKILL');
}

// A valid database written by a newer version of the program.
function newerDatabase(file) {
  execFileSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO novels VALUES (1, 'x'); PRAGMA user_version=99;")
db.close()`, file]);
}

// The same, its last transactions (the version among them) still in its write-ahead log: the files
// are copied while the writer is still open, as a program that ended at that moment leaves them.
function newerDatabaseInItsLog(file) {
  execFileSync('/usr/bin/python3', ['-c', `
import shutil, sqlite3, sys
db = sqlite3.connect(sys.argv[1] + '.writer')
db.executescript("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO novels VALUES (1, 'x'); PRAGMA user_version=99;")
shutil.copyfile(sys.argv[1] + '.writer', sys.argv[1])
shutil.copyfile(sys.argv[1] + '.writer-wal', sys.argv[1] + '-wal')
db.close()`, file]);
  for (const suffix of ['.writer', '.writer-wal', '.writer-shm']) fs.rmSync(file + suffix, { force: true });
}

const cases = [
  { label: 'garbage in novels.db', file: 'novels.db', make: (f) => fs.writeFileSync(f, Buffer.alloc(8192, 0x5a)), reason: /open novels\.db: .*not a database/ },
  { label: 'novels.db from a newer version', file: 'novels.db', make: newerDatabase, reason: /open novels\.db: the file was written by a newer version/ },
  { label: 'novels.db from a newer version, still in its log', file: 'novels.db', make: newerDatabaseInItsLog, reason: /open novels\.db: the file was written by a newer version/ },
  { label: 'garbage in chat.db', file: 'chat.db', make: (f) => fs.writeFileSync(f, 'SQLite format 3\0' + 'x'.repeat(200)), reason: /open chat\.db: / },
];

for (const c of cases) {
  test(`${c.label}: the dialog names the reason and the place, the file stays as it was`, async () => {
    const dataHome = fs.mkdtempSync(path.join(scratch, 'home-'));
    const folder = path.join(dataHome, 'VarnoNovels');
    fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, c.file);
    c.make(file);
    const bytes = fs.readFileSync(file);
    const log = fs.existsSync(`${file}-wal`) ? fs.readFileSync(`${file}-wal`) : null;

    const { code, stdout, stderr } = await run(dataHome);
    assert.equal(code, 101, stderr);
    const dialog = stdout.split('\n').filter((line) => line.startsWith('error dialog: ')).map((line) => line.slice(14));
    assert.ok(dialog.includes('The data file cannot be opened.'), `stdout: ${stdout}\nstderr: ${stderr}`);
    assert.ok(dialog.includes(file), stdout);
    assert.ok(dialog.some((line) => c.reason.test(line)), stdout);
    assert.ok(fs.readFileSync(file).equals(bytes), 'the file changed');
    // A log the file had is neither merged into it nor deleted; none is left where there was none.
    assert.equal(fs.existsSync(`${file}-wal`), log !== null);
    if (log) assert.ok(fs.readFileSync(`${file}-wal`).equals(log), 'the log changed');
  });
}

// A novels.db of this program holding a novel, a chapter and a paragraph: the program makes it
// (it starts, the page asks for the novels, and it is ended), another program adds the rows.
async function programDatabase(dataHome) {
  const file = path.join(dataHome, 'VarnoNovels', 'novels.db');
  await run(dataHome, {
    whileRunning: async (child) => {
      for (let waited = 0; !fs.existsSync(`${file}-wal`) && waited < 400; waited++) await new Promise((resolve) => setTimeout(resolve, 50));
      await new Promise((resolve) => setTimeout(resolve, 500));
      child.kill('SIGTERM');
    },
  });
  execFileSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO novels (title) VALUES ('Dawn')")
db.execute("INSERT INTO chapters (novel_id, chapter_number, title) VALUES (1, 1, 'One')")
db.execute("INSERT INTO paragraphs (chapter_id, paragraph_number, text) VALUES (1, 1, x'00')")
db.commit()
db.close()`, file]);
  return file;
}

// Overwrites the pages of the file from `first` on (numbered from 1), or the root page of `name`,
// with random bytes, or with `fill` (0xff: no page SQLite can read).
function damage(file, { first, name, fill }) {
  const bytes = fs.readFileSync(file);
  const page = 4096;
  if (name) {
    first = Number(execFileSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (sys.argv[2],)).fetchone()[0])`, file, name], { encoding: 'utf8' }));
    if (fill !== undefined) bytes.fill(fill, (first - 1) * page, first * page);
    else crypto.randomFillSync(bytes, (first - 1) * page, page);
  } else {
    crypto.randomFillSync(bytes, (first - 1) * page);
  }
  fs.writeFileSync(file, bytes);
}

const damaged = [
  // The novels and chapters tables are read first: the file is refused at start, never shown as
  // an empty library.
  { label: 'every page after the first damaged', where: { first: 2 }, metLater: false },
  // The index the novel list counts paragraphs by is met only when the page asks: the same dialog
  // then, and nothing more written.
  { label: 'the paragraph index damaged', where: { name: 'idx_paragraphs_chap_id' }, metLater: true },
];

for (const c of damaged) {
  test(`${c.label}: the damage dialog, the program ends, the file stays as it was`, async () => {
    const dataHome = fs.mkdtempSync(path.join(scratch, 'home-'));
    const file = await programDatabase(dataHome);
    damage(file, c.where);
    const bytes = fs.readFileSync(file);

    // A program that does not end by itself is ended after 20 s.
    const { code, stdout, stderr } = await run(dataHome, {
      whileRunning: async (child) => {
        const ended = await Promise.race([once(child, 'exit').then(() => true), new Promise((resolve) => setTimeout(resolve, 20000, false))]);
        if (!ended) child.kill('SIGKILL');
      },
    });
    assert.equal(code, 101, stderr);
    const dialog = stdout.split('\n').filter((line) => line.startsWith('error dialog: ')).map((line) => line.slice(14));
    // Met while the program ran, the dialog says what the program did then, not that nothing in
    // the file changed.
    const words = c.metLater
      ? { title: 'The data file is damaged.', reason: /^novels\.db: .*malformed/, what: 'The program stopped writing to the file when it found the damage and leaves it as it is.' }
      : { title: 'The data file cannot be opened.', reason: /^open novels\.db: .*malformed/, what: 'Nothing in the file was changed.' };
    assert.ok(dialog.includes(words.title), `stdout: ${stdout}\nstderr: ${stderr}`);
    assert.ok(dialog.includes(file), stdout);
    assert.ok(dialog.some((line) => words.reason.test(line)), stdout);
    assert.ok(dialog.includes(words.what), stdout);
    assert.equal(/a damaged data file: /.test(stderr), c.metLater, stderr);
    assert.ok(fs.readFileSync(file).equals(bytes), 'the file changed');
    assert.equal(fs.existsSync(`${file}-wal`) ? fs.statSync(`${file}-wal`).size : 0, 0, 'nothing written to the log');
  });
}

// The program's top-level windows, top of the stack first, as the X server holds them.
function programWindows(display = xvfb.display) {
  const env = { ...process.env, DISPLAY: display };
  const x = (command, args) => execFileSync(command, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const windows = [];
  for (const line of x('xwininfo', ['-root', '-children']).split('\n')) {
    const id = line.match(/^\s+(0x[0-9a-f]+) /)?.[1];
    if (!id) continue;
    try {
      windows.push({
        id,
        ours: line.includes('"varno-novels"'),
        viewable: /Map State: IsViewable/.test(x('xwininfo', ['-id', id])),
        type: x('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).match(/_NET_WM_WINDOW_TYPE_(\w+)/)?.[1] ?? null,
      });
    } catch {
      // gone since the list was read
    }
  }
  return windows;
}

test('without the test hook the dialog is alone on screen, above everything, and closing it ends the program', async () => {
  const dataHome = fs.mkdtempSync(path.join(scratch, 'home-'));
  const file = path.join(dataHome, 'VarnoNovels', 'novels.db');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // An older layout in rollback-journal mode, whose schema step fails.
  execFileSync('/usr/bin/python3', ['-c', `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("PRAGMA journal_mode=DELETE; CREATE TABLE novels (id INTEGER PRIMARY KEY, title TEXT); CREATE TABLE chapters (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO chapters VALUES (1, 'x');")
db.close()`, file]);
  const bytes = fs.readFileSync(file);

  let seen = [];
  const { code, stdout, stderr } = await run(dataHome, {
    dialogHook: false,
    whileRunning: async () => {
      // Until the dialog is up and the splash has gone.
      const deadline = Date.now() + 20000;
      for (;;) {
        seen = programWindows();
        const shown = seen.filter((w) => w.viewable);
        if (shown.length === 1 && shown[0].type === 'DIALOG') break;
        if (Date.now() > deadline) throw new Error(`the dialog did not stand alone: ${JSON.stringify(seen)}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      execFileSync('xdotool', ['key', 'Escape'], { env: { ...process.env, DISPLAY: xvfb.display } });
    },
  });
  const shown = seen.filter((w) => w.viewable);
  assert.equal(shown.length, 1, JSON.stringify(seen));
  assert.equal(shown[0].type, 'DIALOG');
  assert.ok(shown[0].ours);
  assert.equal(seen.find((w) => w.viewable)?.id, shown[0].id, 'the dialog is the top of the stack');
  // The main window is made before the databases are opened: it must be gone, not just hidden.
  assert.deepEqual(seen.filter((w) => w.ours && w.type === 'NORMAL'), [], 'no main window, not even hidden');
  assert.equal(code, 101, stderr);
  assert.match(stderr, /init novels schema: .*no such column: novel_id/);
  assert.equal(stdout.includes('error dialog: '), false);
  assert.ok(fs.readFileSync(file).equals(bytes), 'the file changed');
  assert.equal(fs.existsSync(`${file}-wal`), false);
  assert.equal(fs.existsSync(`${file}-journal`), false);
});

// The search reads through connections of its own. When one of them meets damage, the file is the
// damaged one for every connection: a rename posted while the dialog shows is refused, and the
// file and its log stay byte for byte as they were.
test('damage met by the search: a rename posted while the dialog shows is refused and nothing is written', async () => {
  const dataHome = fs.mkdtempSync(path.join(scratch, 'home-'));
  const file = await programDatabase(dataHome);
  // The paragraphs are read by the search only: the start shows the library as usual.
  damage(file, { name: 'paragraphs', fill: 0xff });
  const app = await startApp({ dataHome });
  try {
    await app.waitUntilShown();
    const searched = await app.invoke('search_text', { q: 'x' });
    assert.equal(searched.ok && searched.value.success, false, JSON.stringify(searched));
    const deadline = Date.now() + 20000;
    while (!programWindows(app.display).some((w) => w.viewable && w.type === 'DIALOG')) {
      if (Date.now() > deadline) throw new Error('no damage dialog');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const bytes = fs.readFileSync(file);
    const log = fs.existsSync(`${file}-wal`) ? fs.readFileSync(`${file}-wal`) : null;

    const renamed = await app.invoke('update_chapter_title', { chapterId: 1, newTitle: 'Renamed' });
    assert.deepEqual(renamed, { ok: true, value: { success: false, data: false, error: null } });
    assert.ok(fs.readFileSync(file).equals(bytes), 'the file changed');
    assert.deepEqual(fs.existsSync(`${file}-wal`) ? fs.readFileSync(`${file}-wal`) : null, log, 'the log changed');

    execFileSync('xdotool', ['key', 'Escape'], { env: { ...process.env, DISPLAY: app.display } });
    assert.equal(await app.waitForExit(), true, 'closing the dialog ends the program');
    assert.match(app.log(), /a damaged data file: .*novels\.db: .*malformed/);
  } finally {
    await app.stop();
  }
});
