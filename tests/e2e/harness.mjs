// End-to-end harness: starts the real executable under its own Xvfb through WebKitWebDriver.
// Each file named *.e2e.mjs in tests/e2e/ becomes one ctest test (e2e_<name>), run
// with `node --test`; keep each file's run well under a minute.
//
//   import { startApp } from './harness.mjs';
//   const app = await startApp();           // fresh XDG_DATA_HOME, app shown, driver attached
//   await app.driver.findElement(...);      // selenium-webdriver WebDriver
//   const answer = await app.invoke('get_novels');   // { ok, value } or { ok: false, error }
//   await app.screenshot('novel-list');     // build/e2e-artifacts/novel-list.png
//   await app.shell('key', { accelerator: '<Control>f' });   // a test hook of the shell
//   await app.waitForExit();                // the application ended (its window closed)
//   await app.stop();
//
// startXvfb() and stopProcess(child) are exported for tests that run the executable without
// the driver.
// Options: { dataHome } reuses a data folder (to test a second start), { env } adds variables
// (e.g. VARNO_TEST_SAVE_PATH / VARNO_TEST_OPEN_PATH answering the file dialogs,
// VARNO_TEST_CLOSE_QUESTION answering the window's own close question,
// VARNO_TEST_MEMORY_BYTES standing in for the machine's memory). ctest provides VARNO_APP (the
// executable), VARNO_TEST_GGUF (varno-test-gguf, which writes a tiny model file), VARNO_E2E_MODULES
// (the folder holding node_modules) and VARNO_E2E_ARTIFACTS (where screenshots go).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const modules = process.env.VARNO_E2E_MODULES;
if (!modules) throw new Error('VARNO_E2E_MODULES is not set: run the end-to-end tests through ctest');
const require = createRequire(path.join(modules, 'package.json'));
const { WebDriver, Capabilities, Key } = require('selenium-webdriver');
export { Key };
const http = require('selenium-webdriver/http');

const startTimeoutMs = 30000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number to the descriptor we hand it. Without
// -noreset it resets when its last client leaves, and a program started then finds no display.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let text = '';
  for await (const chunk of xvfb.stdio[3]) {
    text += chunk.toString();
    if (text.includes('\n')) break;
  }
  const display = text.trim();
  if (!display) throw new Error('Xvfb did not report a display');
  return { process: xvfb, display: `:${display}` };
}

async function waitForDriver(url) {
  const deadline = Date.now() + startTimeoutMs;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// The processes below `pid` (the application WebKitWebDriver started and its web processes),
// read from /proc; zombies count as gone.
function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state !== 'Z') parents.set(Number(entry), Number(ppid));
    } catch {
      // the process ended while we looked
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const [child, ppid] of parents) {
      if (ppid === parent && !found.includes(child)) {
        found.push(child);
        queue.push(child);
      }
    }
  }
  return found;
}

function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Waits until every pid has exited; what is left after 5 s is killed.
async function waitForExit(pids) {
  const deadline = Date.now() + 5000;
  let killed = false;
  for (;;) {
    const left = pids.filter(running);
    if (left.length === 0) return;
    if (!killed && Date.now() > deadline) {
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      killed = true;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A process's start time, which tells it from a later process given the same id.
function startTime(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  } catch {
    return null;
  }
}

function executable(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

const removeDir = (dir) => fs.rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });

export function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = once(child, 'exit');
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 2000);
  return ended.finally(() => clearTimeout(timer));
}

export async function startApp(options = {}) {
  const binary = process.env.VARNO_APP;
  if (!binary) throw new Error('VARNO_APP is not set: run the end-to-end tests through ctest');
  const artifacts = process.env.VARNO_E2E_ARTIFACTS ?? path.join(os.tmpdir(), 'varno-e2e-artifacts');
  fs.mkdirSync(artifacts, { recursive: true });

  const ownDataHome = !options.dataHome;
  const dataHome = options.dataHome ?? fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-data-'));
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-home-'));
  const xvfb = await startXvfb();
  const port = await freePort();
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: path.join(scratch, 'cache'),
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    XDG_RUNTIME_DIR: scratch,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    ...options.env,
  };
  delete env.WAYLAND_DISPLAY;
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  // The application writes to the driver's standard output and error (its diagnostics, and what
  // the dialogs' test hooks print): passed on, and kept for app.log().
  let diagnostics = '';
  driverProcess.stdout.on('data', (chunk) => {
    diagnostics += chunk;
    process.stdout.write(chunk);
  });
  driverProcess.stderr.on('data', (chunk) => {
    diagnostics += chunk;
    process.stderr.write(chunk);
  });
  const url = `http://127.0.0.1:${port}`;

  let driver;
  try {
    await waitForDriver(url);
    const capabilities = new Capabilities({ 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
    driver = await WebDriver.createSession(new http.Executor(new http.HttpClient(url)), capabilities);
    await driver.manage().setTimeouts({ script: 30000, pageLoad: 30000 });
  } catch (error) {
    await stopProcess(driverProcess);
    await stopProcess(xvfb.process);
    throw error;
  }

  const realBinary = fs.realpathSync(binary);
  const applicationPids = descendants(driverProcess.pid).filter((pid) => executable(pid) === realBinary);
  // Every process seen below the driver: when the application ends first, its web processes
  // leave the tree but must still end before the folders are removed.
  const seen = new Map();
  const remember = () => descendants(driverProcess.pid).forEach((pid) => seen.set(pid, startTime(pid)));

  const app = {
    driver,
    dataHome,
    display: xvfb.display,

    // Sends one command through the page's bridge, exactly as the front end does.
    async invoke(cmd, args = {}) {
      return driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         const id = 1e9 + Math.floor(Math.random() * 1e9);
         const onReply = (event) => {
           const data = event.data;
           if (event.source !== window || !data || data.varno !== 'reply' || data.id !== id) return;
           window.removeEventListener('message', onReply);
           done(data.ok ? { ok: true, value: JSON.parse(data.text) } : { ok: false, error: data.error });
         };
         window.addEventListener('message', onReply);
         window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd, args }) }, '/');`,
        cmd,
        args,
      );
    },

    // Runs a test hook of the shell ("automation:<name>", only offered with --automation):
    // the GTK-level keys, Ctrl+wheel and close request WebDriver cannot produce. Answers the
    // shell's state { find: { count, open, rtl, text }, zoom }; throws the rejection's text.
    async shell(name, args = {}) {
      remember();
      const answer = await this.invoke(`automation:${name}`, args);
      if (!answer.ok) throw new Error(`automation:${name}: ${answer.error}`);
      return answer.value;
    },

    // Waits until the application's process has exited; false when it is still running.
    async waitForExit(timeoutMs = 10000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        remember();
        if (applicationPids.length > 0 && !applicationPids.some(running)) return true;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return false;
    },

    // What the application and the driver have written so far.
    log() {
      return diagnostics;
    },

    // Waits until the page is visible, i.e. the window was shown after "app_ready".
    async waitUntilShown(timeoutMs = 30000) {
      await driver.wait(async () => (await driver.executeScript('return document.visibilityState')) === 'visible', timeoutMs);
    },

    // Saves a PNG of the page after two animation frames; returns the file's path. The shell
    // takes it: the driver's own screenshot waits for a compositor the window does not use.
    async screenshot(name) {
      await driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
      );
      const file = path.join(artifacts, `${name}.png`);
      fs.writeFileSync(file, Buffer.from(await this.shell('screenshot'), 'base64'));
      return file;
    },

    // Ends the session and waits for the application and its web processes to exit before the
    // folders they write to are removed.
    async stop() {
      remember();
      const browser = [...seen].filter(([pid, started]) => startTime(pid) === started).map(([pid]) => pid);
      try {
        await driver.quit();
      } catch {
        // the session may already be gone
      }
      await stopProcess(driverProcess);
      await waitForExit(browser);
      await stopProcess(xvfb.process);
      removeDir(scratch);
      if (ownDataHome) removeDir(dataHome);
    },
  };
  return app;
}
