// Mixed-direction author text in both interface languages, in the real window: titles and
// paragraphs take the direction of their own first letter, "A+"/"A-" read left to right, the
// counts use one digit system; screenshots at full width and at the 780 px minimum width, where
// the header's tabs fit or fold into a menu and nothing spills out of the header.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startApp } from './harness.mjs';
import { script, waitFor } from './writing-flow.mjs';

const NOVELS = {
  ar: { title: 'Night Train: قطار الليل الطويل في المدينة القديمة', chapters: ['Chapter 3: العودة', 'الفصل الرابع: The Return'] },
  en: { title: 'قطار الليل: The Night Train to the Old Town', chapters: ['العودة: Chapter 3', 'Chapter 4: الرحيل'] },
};
// The Arabic run in the day theme, the English one in the warm theme (the night theme is in the
// writing runs).
const THEMES = { ar: 'light', en: 'third' };
const PARAGRAPHS = ['Hello, world!', 'قال لها: Hello, world!\nHello, world!\nاللَّيْلُ هادئاً جداً.', 'اللَّيْلُ هادئاً جداً، and the city sleeps.'];

// The direction a title is laid out in, read from where its letters are drawn: the first letter
// stands left of the first letter of the other script in a left-to-right line, right of it in a
// right-to-left one.
const direction = (app, selector, text) =>
  script(
    app,
    `const e = [...document.querySelectorAll(arguments[0])].find((n) => n.textContent.includes(arguments[1]));
     if (!e) return 'missing';
     const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
     let node = walker.nextNode();
     while (node && !node.data.includes(arguments[1])) node = walker.nextNode();
     const text = node.data;
     const first = text.search(/\\p{L}/u);
     const arabicFirst = /[\\u0600-\\u06FF]/.test(text[first]);
     const other = arabicFirst ? text.search(/[A-Za-z]/) : text.search(/[\\u0600-\\u06FF]/);
     const left = (k) => { const range = document.createRange(); range.setStart(node, k); range.setEnd(node, k + 1); return range.getBoundingClientRect().left; };
     const leftFirst = left(first) < left(other);
     return leftFirst ? 'ltr' : 'rtl'`,
    selector,
    text,
  );

async function showIn(app, lang) {
  const novel = NOVELS[lang];
  const created = await app.invoke('create_novel', { title: novel.title, language: lang });
  assert.ok(created.ok && created.value.success, JSON.stringify(created));
  const novelId = created.value.data.id;
  let firstChapterId = null;
  for (const [index, title] of novel.chapters.entries()) {
    const chapter = await app.invoke('create_chapter', { novelId, chapterNumber: index + 1, title });
    assert.ok(chapter.ok && chapter.value.success);
    if (index === 0) {
      firstChapterId = chapter.value.data.id;
      for (const [number, text] of PARAGRAPHS.entries()) {
        await app.invoke('create_paragraph', { chapterId: chapter.value.data.id, paragraphNumber: number + 1, text });
      }
    }
  }
  await script(
    app,
    `localStorage.setItem('lang', arguments[0]); localStorage.setItem('terms_agreed', 'true');
     localStorage.setItem('theme', arguments[1]);
     window.__beforeReload = true; setTimeout(() => location.reload(), 0)`,
    lang,
    THEMES[lang],
  );
  await waitFor(app, "return !window.__beforeReload && document.querySelector('.sidebar [data-novel-id] .title') !== null");
  await script(app, "document.querySelector('.sidebar [data-novel-id] .title').click()");
  await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 2");

  // Each title in its own direction, whatever the interface's.
  const [first, second] = novel.chapters;
  const own = (text) => (/^[A-Za-z]/.test(text) ? 'ltr' : 'rtl');
  assert.equal(await direction(app, '.sidebar [data-novel-id] .title', novel.title.slice(0, 8)), own(novel.title));
  assert.equal(await direction(app, '.header .novel-title', novel.title.slice(0, 8)), own(novel.title));
  assert.equal(await direction(app, '[data-chapter-id] .title-text', first), own(first));
  assert.equal(await direction(app, '[data-chapter-id] .title-text', second), own(second));
  // A hovered row: its tint, its start-edge mark and its actions.
  const [rowX, rowY] = await script(app, "const r = document.querySelector('[data-chapter-id] .title').getBoundingClientRect(); return [Math.round(r.x + 20), Math.round(r.y + r.height / 2)]");
  await app.driver.actions({ async: true }).move({ x: rowX, y: rowY }).perform();
  assert.equal(await script(app, "return getComputedStyle(document.querySelector('[data-chapter-id] .row-actions')).opacity"), '1');
  assert.equal(await script(app, "return getComputedStyle(document.querySelectorAll('[data-chapter-id] .row-actions')[1]).opacity"), '0');
  await app.screenshot(`mixed-${lang}-chapters`);

  await script(app, "document.querySelector('[data-chapter-id]').click()");
  await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 3");
  assert.equal(await direction(app, '.editor h2', first), own(first));
  // "A-" and "A+" stay left to right in both interfaces.
  const toolLabels = await script(app, "return [...document.querySelectorAll('.toolbar [dir=ltr]')].map((b) => b.textContent.trim())");
  assert.deepEqual(toolLabels, ['A-', 'A+']);
  // One digit system: no Arabic-Indic digit anywhere on the page.
  const indic = await script(app, 'return (document.body.innerText.match(/[\\u0660-\\u0669\\u06F0-\\u06F9]/g) || []).length');
  assert.equal(indic, 0);
  // The interface's Arabic face is in use (a face loads only when text needs it), so letters and
  // their marks come from one face.
  const faces = await script(app, `return [...document.fonts].filter((f) => f.family.replace(/["']/g, '') === 'Interface Arabic').map((f) => f.status)`);
  assert.ok(faces.includes('loaded'), JSON.stringify(faces));
  await app.screenshot(`mixed-${lang}-paragraphs`);

  // Text that holds half of a surrogate pair (pasting can bring one) is saved, the half stored
  // as U+FFFD. The halves are made in the page: the driver's own JSON would not carry them.
  await script(
    app,
    `const field = document.querySelector('.paragraph-input');
     field.value = 'Pasted ' + String.fromCharCode(0xD83D) + ' half, ' + String.fromCharCode(0xDE00) + ' and the rest';
     field.dispatchEvent(new Event('input', { bubbles: true }));
     document.querySelector('.new-card .foot .btn-std').click();`,
  );
  await waitFor(app, "return document.querySelectorAll('[data-paragraph-id]').length === 4");
  const saved = (await app.invoke('get_paragraphs', { chapterId: firstChapterId })).value.data.map((p) => p.text);
  assert.equal(saved[3], 'Pasted \uFFFD half, \uFFFD and the rest');
  assert.equal(await script(app, "return [...document.querySelectorAll('[data-paragraph-id] .text')][3].textContent"), saved[3]);
  return novelId;
}

async function narrow(app, lang) {
  await app.driver.manage().window().setRect({ width: 780, height: 600 });
  await app.driver.wait(async () => (await script(app, 'return window.innerWidth')) <= 800, 5000).catch(() => {});
  const width = await script(app, 'return window.innerWidth');
  // The header folds its tabs after the resize has been observed and the tabs rendered again:
  // measure once that has settled (or the wait ran out, and the checks below say what was seen).
  await app.driver
    .wait(async () => (await script(app, `const tabs = document.querySelector('.header .tabs');
       return tabs.scrollWidth - tabs.clientWidth <= 1`)), 5000)
    .catch(() => {});
  // The header holds its contents: nothing wider than the window, the chat button inside it.
  const spill = await script(
    app,
    `const header = document.querySelector('.header').getBoundingClientRect();
     const chat = document.querySelector('.header .chat').getBoundingClientRect();
     const tabs = document.querySelector('.header .tabs');
     return { header: header.right - header.left, chatInside: chat.left >= header.left - 1 && chat.right <= header.right + 1,
              tabsOverflow: tabs.scrollWidth - tabs.clientWidth, sidebar: document.querySelector('.sidebar').getBoundingClientRect().width }`,
  );
  await app.screenshot(`mixed-${lang}-narrow`);
  // Long titles are cut at the end of a word of the text itself, never inside a word.
  const title = NOVELS[lang].title;
  for (const selector of ['.header .novel-title', '.sidebar [data-novel-id] .title']) {
    const shown = await script(app, 'return document.querySelector(arguments[0]).textContent', selector);
    if (shown === title) continue;
    assert.ok(shown.endsWith('…'), `${selector}: ${shown}`);
    const kept = shown.slice(0, -1);
    assert.ok(title.startsWith(kept) && /^[\s:]/.test(title.slice(kept.length)), `${selector} cut inside a word: ${shown}`);
  }
  return { width, ...spill };
}

for (const lang of ['ar', 'en']) {
  test(`mixed-direction titles and text in the ${lang === 'ar' ? 'Arabic' : 'English'} interface`, async () => {
    const app = await startApp();
    try {
      await app.waitUntilShown();
      await showIn(app, lang);
      const narrowed = await narrow(app, lang);
      if (narrowed.width <= 800) {
        assert.ok(narrowed.chatInside, JSON.stringify(narrowed));
        assert.ok(narrowed.tabsOverflow <= 1, JSON.stringify(narrowed));
        assert.ok(narrowed.sidebar < 252, JSON.stringify(narrowed));
      } else {
        console.log(`# the window could not be narrowed (${narrowed.width} px); narrow-width checks skipped`);
      }
    } finally {
      await app.stop();
    }
  });
}
