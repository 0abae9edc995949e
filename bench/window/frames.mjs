// The window's longest frame while the application works on a large novel, and the bridge's
// round trip, measured in the real window under Xvfb through the end-to-end harness. It prints
// figures and asserts nothing.
//
//   node bench/window/frames.mjs [build folder] [--rounds N] [--against other build folder]
//
// The build folder (default: build) holds the executable and the end-to-end test modules
// (build/tests/e2e/npm, installed by the build). Scratch files go under TMPDIR. With --against,
// each round runs the other build's executable too (a build of another commit, e.g. main),
// the two in alternating order, and the medians of both are printed side by side.
//
// For each operation: the window's longest frame (the longest time between two ticks of the
// window's frame clock: how long the window went without drawing), the processor time the
// window's thread used in that frame ("busy": on a loaded machine a long frame may be a wait for
// a processor), the most processor time it used in any one frame ("busiest": the work that held
// the window, whatever the machine's load), and the page's longest frame (the longest time
// between two animation frames of the page, whose own work on its thread counts there too).
// "idle" is five seconds of nothing, the floor the machine sets. Operations, each driven as the
// author would:
//   export   the export page writes a 1.5 M-word novel as TXT;
//   import   the import page chooses a 25 MiB file and imports it;
//   analysis "analyze_novel" of the 1.5 M-word novel, with an edit sent while it runs;
//   delete   the sidebar deletes the imported novel;
//   open 200, open 1000   a chapter of 200 paragraphs (75 words each), then one of 1,000 (20 words
//            each) opens from the chapter list; for these also the time from the click to the
//            first screen of text (the frame after the one that drew the cards down to the
//            screen's bottom), and the page's longest frame lasts until every card is drawn.
// Then the round trip of "check_ai_ready" from the page (p50 and p99 of 2,000 calls) when idle
// and during the 3 s after a chapter opens. Goals on a quiet machine: the window's longest frame
// under 50 ms in each, the round trip's p99 under 16 ms (one frame); the page's longest frame under
// 100 ms during the export and the import; a chapter of 200 paragraphs shows its first screen
// within 150 ms with no page frame over 100 ms, one of 1,000 within 300 ms with none over 250 ms.
// With --rounds N it starts the application N times and prints the medians too. Last, each goal
// with its figure (the median of the rounds) and whether it is met.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
const rounds = roundsAt >= 0 ? Number(args.splice(roundsAt, 2)[1]) : 1;
const againstAt = args.indexOf('--against');
const against = againstAt >= 0 ? path.resolve(args.splice(againstAt, 2)[1]) : null;
const build = path.resolve(args[0] ?? path.join(here, '..', '..', 'build'));
process.env.VARNO_E2E_MODULES ??= path.join(build, 'tests', 'e2e', 'npm');
process.env.VARNO_E2E_ARTIFACTS ??= path.join(os.tmpdir(), 'varno-bench-window-artifacts');
const { startApp } = await import('../../tests/e2e/harness.mjs');

// Prose-like text: words of Arabic letters drawn from a vocabulary with a Zipf-like spread, so
// that frequent words repeat as in prose and the text does not compress far better than it.
function textMaker(seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const letters = 'ابتثجحخدذرزسشصضطظعغفقكلمنهويىةءأإآ';
  const vocabulary = Array.from({ length: 20000 }, () => {
    const length = 2 + Math.floor(random() * 7);
    return Array.from({ length }, () => letters[Math.floor(random() * letters.length)]).join('');
  });
  const word = () => vocabulary[Math.floor(vocabulary.length * Math.pow(random(), 3))];
  return {
    paragraph(words) {
      const out = [];
      for (let i = 0; i < words; i += 1) out.push(word());
      return `${out.join(' ')}.`;
    },
  };
}

// A tagged novel: `chapters` chapters of `paragraphs` paragraphs of `words` words, or as many
// chapters as reach `bytes`.
function taggedNovel({ title, chapters = Infinity, paragraphs, words, bytes = Infinity, seed }) {
  const maker = textMaker(seed);
  const parts = ['###NOVEL', title];
  let size = 0;
  let totalWords = 0;
  for (let c = 1; c <= chapters && size < bytes; c += 1) {
    parts.push('###CHAPTER', `الفصل ${c}`);
    for (let p = 0; p < paragraphs; p += 1) {
      const text = maker.paragraph(words);
      parts.push('###PARAG', text);
      size += Buffer.byteLength(text) + 10;
      totalWords += words;
    }
  }
  return { text: `${parts.join('\n')}\n`, words: totalWords };
}

const script = (app, code, ...rest) => app.driver.executeScript(code, ...rest);
const asyncScript = (app, code, ...rest) => app.driver.executeAsyncScript(code, ...rest);
const waitFor = (app, code, timeout = 600000) =>
  app.driver.wait(async () => Boolean(await script(app, code).catch(() => false)), timeout, `waiting for: ${code}`);
const click = (app, selector) =>
  script(app, 'const e = document.querySelector(arguments[0]); if (!e) throw new Error("missing " + arguments[0]); e.click();', selector);

async function call(app, cmd, callArgs = {}) {
  const answer = await app.invoke(cmd, callArgs);
  if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
  if (answer.value?.success === false) throw new Error(`${cmd}: ${JSON.stringify(answer.value)}`);
  return answer.value?.data ?? answer.value;
}

// Both frame meters: the window's (a test hook of the shell) and the page's (animation frames).
async function startFrames(app) {
  await app.shell('frames', { action: 'start' });
  await script(
    app,
    `const meter = { last: 0, longest: 0, frames: 0, on: true };
     const tick = (now) => {
       if (meter.last) meter.longest = Math.max(meter.longest, now - meter.last);
       meter.last = now;
       meter.frames += 1;
       if (meter.on) requestAnimationFrame(tick);
     };
     if (window.__pageFrames) window.__pageFrames.on = false;
     window.__pageFrames = meter;
     requestAnimationFrame(tick);`,
  );
}

async function stopFrames(app) {
  // One more frame, so that a long last frame is counted.
  const page = await asyncScript(
    app,
    'const done = arguments[0]; requestAnimationFrame(() => { const m = window.__pageFrames; m.on = false; done({ longest: m.longest, frames: m.frames }); });',
  );
  const window = await app.shell('frames', { action: 'stop' });
  return { window: window.longest_ms, windowCpu: window.longest_cpu_ms, busiest: window.busiest_cpu_ms, page: page.longest, frames: window.frames };
}

// Runs `operation` between the meters and returns the figures and its time.
async function measured(app, operation) {
  await startFrames(app);
  const started = Date.now();
  await operation();
  const seconds = (Date.now() - started) / 1000;
  return { ...(await stopFrames(app)), seconds };
}

// Round trips of "check_ai_ready" through the page's bridge, one after the other, `count` of them
// and for at least `minMs`, posted as the page posts them (webapp/bridge_names.h), after
// `warmUp` calls that are not counted; their times in milliseconds, from the arrivals of the calls in the
// backend (the page's clock counts whole milliseconds only).
async function roundTrips(app, count, { minMs = 0, warmUp = 0 } = {}) {
  const script = `const [count, minMs, done] = arguments;
     const text = '{"cmd":"check_ai_ready","args":{}}';
     let id = 2e9;
     let answered = null;
     const onReply = (event) => {
       if (event.source === window && event.data?.varno === 'reply' && event.data.id === id) answered();
     };
     window.addEventListener('message', onReply);
     const call = () => new Promise((resolve) => {
       answered = resolve;
       id += 1;
       window.postMessage({ varno: 'call', id, text }, '/');
     });
     (async () => {
       const started = performance.now();
       for (let calls = 0; calls <= count || performance.now() - started < minMs; calls += 1) await call();
       window.removeEventListener('message', onReply);
       done();
     })();`;
  if (warmUp > 0) await asyncScript(app, script, warmUp, 0);
  await app.shell('trips', { action: 'start', command: 'check_ai_ready' });
  await asyncScript(app, script, count, minMs);
  return app.shell('trips', { action: 'stop' });
}

// Sends the calls through the page's bridge one straight after the other, as the page does, and
// waits for every answer: [{ ok, length }] in call order.
const pageCalls = (app, calls) =>
  asyncScript(
    app,
    `const [calls, done] = arguments;
     const answers = [];
     let left = calls.length;
     calls.forEach(([cmd, args], index) => {
       const id = 4e9 + index;
       const onReply = (event) => {
         if (event.source !== window || !event.data || event.data.varno !== 'reply' || event.data.id !== id) return;
         window.removeEventListener('message', onReply);
         answers[index] = { ok: event.data.ok, length: (event.data.text ?? event.data.error).length };
         if (--left === 0) done(answers);
       };
       window.addEventListener('message', onReply);
       window.postMessage({ varno: 'call', id, text: JSON.stringify({ cmd, args }) }, '/');
     });`,
    calls,
  );

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;

async function openNovel(app, id) {
  await click(app, `.sidebar [data-novel-id="${id}"] .title`);
  await waitFor(app, "return document.querySelector('.chapter-list') !== null");
}

async function openView(app, view, ready) {
  await waitFor(app, `const tab = document.querySelector('header [data-view=${view}]'); return tab !== null && !tab.disabled`);
  await click(app, `header [data-view=${view}]`);
  await waitFor(app, `return document.querySelector(${JSON.stringify(ready)}) !== null`);
}

async function showChapterRow(app, id) {
  await openView(app, 'chapters', '.chapter-list');
  await waitFor(app, `return document.querySelector('[data-chapter-id="${id}"]') !== null`);
}

// Opens a chapter of `count` paragraphs from the chapter list shown and waits until every card is
// drawn; returns the milliseconds from the click to its first screen of text.
async function openChapter(app, id, count) {
  const firstScreen = await asyncScript(
    app,
    `const [id, count, done] = arguments;
     const clicked = performance.now();
     const check = () => {
       const cards = document.querySelectorAll('[data-paragraph-id]');
       const bottom = document.querySelector('.main').getBoundingClientRect().bottom;
       if (cards.length > 0 && (cards.length === count || cards[cards.length - 1].getBoundingClientRect().bottom >= bottom)) {
         requestAnimationFrame(() => done(performance.now() - clicked));
       } else {
         requestAnimationFrame(check);
       }
     };
     document.querySelector('[data-chapter-id="' + id + '"]').click();
     requestAnimationFrame(check);`,
    id,
    count,
  );
  await waitFor(app, `return document.querySelectorAll('[data-paragraph-id]').length === ${count}`, 60000);
  return firstScreen;
}

async function run(round, folder, buildDir) {
  process.env.VARNO_APP = path.join(buildDir, 'varno-novels');
  const chosen = path.join(folder, 'chosen.txt');
  const saved = path.join(folder, 'saved.txt');
  const app = await startApp({ env: { VARNO_TEST_OPEN_PATH: chosen, VARNO_TEST_SAVE_PATH: saved } });
  const results = [];
  const report = (name, figures) => {
    results.push({ name, ...figures });
    const first = figures.firstScreen === undefined ? '' : `   first screen ${ms(figures.firstScreen).padStart(7)}`;
    console.log(
      `  ${name.padEnd(9)} window ${ms(figures.window).padStart(7)} (busy ${ms(figures.windowCpu).padStart(7)})  busiest ${ms(figures.busiest).padStart(7)}   page ${ms(figures.page).padStart(7)}${first}   (${figures.seconds.toFixed(1)} s, ${figures.frames} frames)`,
    );
  };
  try {
    await app.waitUntilShown();
    await app.driver.manage().setTimeouts({ script: 1800000 });
    await script(
      app,
      "localStorage.setItem('lang', 'ar'); localStorage.setItem('terms_agreed', 'true'); window.__beforeReload = true; setTimeout(() => location.reload(), 0)",
    );
    await waitFor(app, "return !window.__beforeReload && document.querySelector('header [data-view=import]') !== null");

    // The 1.5 M-word novel (100 chapters of 200 paragraphs of 75 words), written directly.
    const big = taggedNovel({ title: 'الرواية الكبيرة', chapters: 100, paragraphs: 200, words: 75, seed: 1 });
    const imported = await call(app, 'import_novel', { content: big.text, novelType: 'import', language: 'ar' });
    const novelId = imported.novel_id;
    // A chapter of 1,000 shorter paragraphs, for the chapter that opens.
    const longChapter = await call(app, 'create_chapter', { novelId, chapterNumber: 101, title: 'فصل طويل' });
    const maker = textMaker(7);
    for (let p = 1; p <= 1000; p += 1) {
      await call(app, 'create_paragraph', { chapterId: longChapter.id, paragraphNumber: p, text: maker.paragraph(20) });
    }
    await script(app, 'location.reload()');
    await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${novelId}"]') !== null`);
    await openNovel(app, novelId);
    console.log(`round ${round}, ${buildDir}: novel of ${big.words.toLocaleString('en')} words, ${(Buffer.byteLength(big.text) / 2 ** 20).toFixed(1)} MiB`);

    // Nothing happening: the floor the machine's own load sets.
    report('idle', await measured(app, () => new Promise((resolve) => setTimeout(resolve, 5000))));
    // The warm-up compiles the bridge's code as for the calls timed.
    const idleTrips = await roundTrips(app, 2000, { warmUp: 500 });
    const idle = [...idleTrips].sort((a, b) => a - b);

    // Export: the novel text as TXT through the export page.
    await openView(app, 'export', '.export-page');
    fs.rmSync(saved, { force: true });
    report(
      'export',
      await measured(app, async () => {
        await click(app, '.export-page .export');
        await waitFor(app, "return document.querySelector('.export-page .result')?.dataset.result === 'exported'");
      }),
    );

    // Import: a 25 MiB file chosen and imported through the import page.
    const file = taggedNovel({ title: 'رواية مستوردة', paragraphs: 200, words: 75, bytes: 25 * 2 ** 20, seed: 2 });
    fs.writeFileSync(chosen, file.text);
    await openView(app, 'import', '.import-page');
    await click(app, '.import-page [data-tab=novel]');
    report(
      'import',
      await measured(app, async () => {
        await click(app, '[data-panel=novel] .choose');
        await waitFor(app, "return document.querySelector('[data-panel=novel] .file-name').textContent === 'chosen.txt'");
        await waitFor(app, "return !document.querySelector('[data-panel=novel] .go').disabled");
        await click(app, '[data-panel=novel] .go');
        await waitFor(app, "return document.querySelector('header .novel-title')?.textContent.trim() === 'رواية مستوردة'");
      }),
    );
    const importedId = (await call(app, 'get_novels')).find((n) => n.title === 'رواية مستوردة').id;

    // Analysis: "analyze_novel" of the big novel, as the repetition page sends it, with an edit
    // and the novel list sent straight after it, while it reads the novel.
    await openNovel(app, novelId);
    const firstChapter = (await call(app, 'get_chapters', { novelId }))[0];
    const firstParagraph = (await call(app, 'get_paragraphs', { chapterId: firstChapter.id }))[0];
    report(
      'analysis',
      await measured(app, async () => {
        const answers = await pageCalls(app, [
          ['analyze_novel', { novelId }],
          ['update_paragraph', { paragraphId: firstParagraph.id, newText: `${firstParagraph.text} مضاف` }],
          ['get_novels', {}],
        ]);
        if (!answers.every((answer) => answer.ok)) throw new Error(`analysis: ${JSON.stringify(answers).slice(0, 300)}`);
      }),
    );

    // Delete: the imported novel, through the sidebar's delete control and its confirmation.
    report(
      'delete',
      await measured(app, async () => {
        await click(app, `.sidebar [data-novel-id="${importedId}"] [data-delete]`);
        await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${importedId}"] .confirm') !== null`);
        await click(app, `.sidebar [data-novel-id="${importedId}"] .confirm`);
        await waitFor(app, `return document.querySelector('.sidebar [data-novel-id="${importedId}"]') === null`);
      }),
    );

    // A chapter of 200 paragraphs opens, then the long one; then round trips during the 3 s after
    // the long one opened.
    await openNovel(app, novelId);
    for (const [name, chapter, count] of [['open 200', firstChapter, 200], ['open 1000', longChapter, 1000]]) {
      let firstScreen = 0;
      await showChapterRow(app, chapter.id);
      const figures = await measured(app, async () => {
        firstScreen = await openChapter(app, chapter.id, count);
      });
      report(name, { ...figures, firstScreen });
    }
    let opened = null;
    await showChapterRow(app, longChapter.id);
    await click(app, `[data-chapter-id="${longChapter.id}"]`);
    const openedTrips = await roundTrips(app, 1, { minMs: 3000 });
    opened = [...openedTrips].sort((a, b) => a - b);

    console.log(
      `  round trip idle       p50 ${ms(percentile(idle, 50))}  p99 ${ms(percentile(idle, 99))}  (${idle.length} calls)`,
    );
    console.log(
      `  round trip chapter    p50 ${ms(percentile(opened, 50))}  p99 ${ms(percentile(opened, 99))}  max ${ms(opened[opened.length - 1])}  (${opened.length} calls in 3 s after it opened)`,
    );
    results.push({ name: 'trip', idle, opened });
    return results;
  } finally {
    await app.stop();
  }
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-bench-window-'));
try {
  const builds = against ? [build, against] : [build];
  const all = new Map(builds.map((dir) => [dir, []]));
  for (let round = 1; round <= rounds; round += 1) {
    const order = round % 2 === 1 ? builds : [...builds].reverse();
    for (const dir of order) all.get(dir).push(await run(round, folder, dir));
  }
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  for (const dir of builds) {
    const results = all.get(dir);
    const figure = (name, key) => median(results.map((result) => result.find((r) => r.name === name)[key]));
    const trip = (key, p) =>
      median(results.map((result) => percentile([...result.find((r) => r.name === 'trip')[key]].sort((a, b) => a - b), p)));
    if (rounds > 1 || against) {
      console.log(`medians over ${results.length} round(s), ${dir}:`);
      for (const name of ['idle', 'export', 'import', 'analysis', 'delete', 'open 200', 'open 1000']) {
        const of = (key) => ms(figure(name, key)).padStart(7);
        const first = results[0].find((r) => r.name === name).firstScreen === undefined ? '' : `   first screen ${of('firstScreen')}`;
        console.log(`  ${name.padEnd(9)} window ${of('window')} (busy ${of('windowCpu')})  busiest ${of('busiest')}   page ${of('page')}${first}`);
      }
      for (const key of ['idle', 'opened']) console.log(`  round trip ${key.padEnd(9)} p50 ${ms(trip(key, 50))}  p99 ${ms(trip(key, 99))}`);
    }
    // The goals, each against the median of the rounds.
    const operations = ['idle', 'export', 'import', 'analysis', 'delete', 'open 200', 'open 1000'];
    const goals = [
      ['window\'s longest frame, every operation', Math.max(...operations.map((name) => figure(name, 'window'))), 50],
      ['round trip p99, idle and after an opening', Math.max(trip('idle', 99), trip('opened', 99)), 16],
      ['page\'s longest frame, export', figure('export', 'page'), 100],
      ['page\'s longest frame, import', figure('import', 'page'), 100],
      ['200 paragraphs, first screen', figure('open 200', 'firstScreen'), 150, 'within'],
      ['200 paragraphs, page\'s longest frame', figure('open 200', 'page'), 100],
      ['1,000 paragraphs, first screen', figure('open 1000', 'firstScreen'), 300, 'within'],
      ['1,000 paragraphs, page\'s longest frame', figure('open 1000', 'page'), 250],
    ];
    console.log(`goals (${results.length > 1 ? 'medians' : 'one round'}), ${dir}:`);
    for (const [what, value, limit, bound = 'under'] of goals) {
      const met = bound === 'within' ? value <= limit : value < limit;
      console.log(`  ${what.padEnd(42)} ${ms(value).padStart(7)}  goal ${bound} ${limit} ms: ${met ? 'met' : 'NOT met'}`);
    }
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
