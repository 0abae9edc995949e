// Page and process helpers shared by the end-to-end runs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { startApp } from './harness.mjs';

export const script = (app, code, ...args) => app.driver.executeScript(code, ...args);

// Waits until the page's condition holds; a reading during a reload counts as "not yet". A
// timeout names the condition.
export const waitFor = (app, code, timeout = 30000) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), timeout, `waiting for: ${code}`);

// The stretches that the highlight `name` marks under the elements matching `selector`, in
// document order (the page paints its marks with the CSS Custom Highlight API, web/src/lib/marks.ts).
export const markedTexts = (app, selector, name) =>
  script(
    app,
    `const roots = [...document.querySelectorAll(arguments[0])];
     const ranges = [...(CSS.highlights.get(arguments[1]) ?? [])].filter((range) => roots.some((root) => root.contains(range.startContainer)));
     ranges.sort((a, b) => a.compareBoundaryPoints(Range.START_TO_START, b));
     return ranges.map((range) => range.toString());`,
    selector,
    name,
  );

// Reloads the page with the given local storage, after the script has returned, and waits for the
// reloaded page's `ready` expression (by default: the sidebar lists a novel) through `wait`.
// A command sent through the page's bridge that must be answered: its answer.
export const invokeOk = async (app, cmd, args) => {
  const answer = await app.invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${answer.error}`);
  return answer.value;
};
// The same for a command that must also succeed: its data.
export const invokeData = async (app, cmd, args) => {
  const answer = await app.invoke(cmd, args);
  assert.ok(answer.ok && answer.value.success, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value.data;
};

export async function reloadWith(app, storage, { ready = "document.querySelector('.sidebar [data-novel-id]') !== null", wait = waitFor } = {}) {
  await script(
    app,
    `for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);
     window.__beforeReload = true; setTimeout(() => location.reload(), 0);`,
    storage,
  );
  await wait(app, `return !window.__beforeReload && ${ready}`);
}

// A tiny model written by the tests' GGUF writer into the data folder's model folder; `ending`
// is the writer's --ending (never: each answer runs to the generation cap; random: answers end
// when the sampler picks an end token); models of two endings in one folder need two `name`s;
// `flags` are further flags of the writer. Returns the name to load it by.
export function writeModel(dataHome, ending = 'never', name = 'tiny.gguf', flags = []) {
  const folder = path.join(dataHome, 'VarnoNovels', 'model');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(process.env.VARNO_TEST_GGUF, [path.join(folder, name), '--ending', ending, ...flags]);
  return name;
}

// The application for runs that use the model: shown, and pinned to one processor before any
// model loads (the workers it starts later inherit the pin). ctest gives a file that calls this
// four processors and runs it beside other tests, but not beside another such file.
export async function startModelApp(options = {}) {
  const app = await startApp(options);
  try {
    await app.waitUntilShown();
    pinToOneProcessor(appPid(app.dataHome));
  } catch (error) {
    await app.stop();
    throw error;
  }
  return app;
}

// A scenario in an application that an earlier one used starts clean: no model loaded (a page
// that names one at start-up would ask for a second worker beside it, which is refused), no job
// of the earlier scenario left, and an empty local storage. It makes its own novels and reloads
// the page (reloadWith); the folders and the window stay.
export async function freshScenario(app) {
  const unloaded = await app.invoke('unload_model');
  if (!unloaded.ok) throw new Error(`unload_model: ${unloaded.error}`);
  await script(app, 'localStorage.clear()');
}

// The application's own process (not WebKit's), found by its executable and data folder.
export function appPid(dataHome) {
  const binary = fs.realpathSync(process.env.VARNO_APP);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error('the application process was not found');
}

// The model worker takes as many threads as the process may use processors. On a machine
// shared with other test runs, several threads spinning at each step's barrier turn a tiny
// model's milliseconds into seconds; one processor makes the worker use one thread.
export function pinToOneProcessor(pid) {
  // The processors the process may use now, e.g. "0-3,6"; one of them, picked by the pid so that
  // parallel runs tend to spread.
  const allowed = /Cpus_allowed_list:\s*(\S+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1];
  const cpus = allowed.split(',').flatMap((range) => {
    const [first, last = first] = range.split('-').map(Number);
    return Array.from({ length: last - first + 1 }, (_, i) => first + i);
  });
  execFileSync('taskset', ['--all-tasks', '--pid', '--cpu-list', String(cpus[pid % cpus.length]), String(pid)]);
}
