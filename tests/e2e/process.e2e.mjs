// The executable's own start-up outcomes, without the driver: exit codes and fatal texts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startXvfb, stopProcess } from './harness.mjs';

let xvfb;
let scratch;
before(async () => {
  xvfb = await startXvfb();
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-process-'));
});
after(async () => {
  await stopProcess(xvfb?.process);
  // The web engine's helper processes of a start that failed may still be writing their caches.
  fs.rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

async function run(env) {
  const base = { ...process.env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1', XDG_CACHE_HOME: path.join(scratch, 'cache') };
  delete base.DISPLAY;
  delete base.WAYLAND_DISPLAY;
  const child = spawn(process.env.VARNO_APP, [], { env: { ...base, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
  const [code] = await once(child, 'exit');
  clearTimeout(timer);
  return { code, stderr };
}

test('without a display the program says it needs one and exits with 101', async () => {
  const { code, stderr } = await run({ XDG_DATA_HOME: path.join(scratch, 'unused') });
  assert.equal(code, 101);
  assert.match(stderr, /display/);
});

test('a data folder that cannot be created ends start-up with 101 and the database text', async () => {
  const blocker = path.join(scratch, 'not-a-folder');
  fs.writeFileSync(blocker, 'a file where the data folder would go');
  const { code, stderr } = await run({ DISPLAY: xvfb.display, XDG_DATA_HOME: blocker, VARNO_TEST_ERROR_DIALOG: 'print' });
  assert.equal(code, 101);
  assert.match(stderr, /open novels\.db/);
  assert.doesNotMatch(stderr, /chat\.db/);
});
