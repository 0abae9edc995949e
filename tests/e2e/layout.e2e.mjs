// What a careful reader sees, in the real window, in each interface language: every text of the
// main views at 4.5:1 in the three themes; no text over other text or a control, nothing out of
// the window and no sideways scrolling, at 1366 px and at the 780 px minimum width; titles cut
// only when they do not fit at the zoom in force; text fields in the interface's direction until
// typed in; dates in their own order, direction and digits; the chips' glyphs inside their
// chips; the agreement button at its text's size; alignment icons drawn as what they do; and a
// long chapter's title and tools in view at its end.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Key, startApp } from './harness.mjs';
import { reloadWith, script, waitFor } from './flows.mjs';
import { contrastFindings, inkOutside, layoutFindings, settled } from './layout-checks.mjs';

const TEXTS = {
  ar: {
    novel: 'ليلة الربيع الطويلة في المدينة القديمة',
    chapters: ['الفصل الأول: عودة الربيع إلى المدينة القديمة بعد غياب طويل جداً', 'الرحيل'],
    paragraph: (n) => `كان الليل طويلاً والمدينة نائمة، وفي الفقرة ${n} عاد الربيع إلى الليل ثانية.`,
    word: 'الليل',
    entries: [['علاقات', 'سلمى وأخوها الأكبر'], ['أماكن', 'المدينة القديمة']],
    label: 'بناء الشخصيات',
    conversation: 'محادثة عن الليل',
    short: 'قصر',
    typed: 'Night',
  },
  en: {
    novel: 'The Long Night of the Old Town',
    chapters: ['Chapter One: The Return of Spring to the Old Town After a Very Long Absence', 'The Departure'],
    paragraph: (n) => `The night was long and the town slept; in paragraph ${n} spring came back to the night again.`,
    word: 'night',
    entries: [['علاقات', 'Salma and her elder brother'], ['أماكن', 'The Old Town']],
    label: 'Character building',
    conversation: 'A chat about the night',
    short: 'Ash',
    typed: 'ليل',
  },
};
const PARAGRAPHS = 30;

async function must(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  assert.ok(answer.ok && answer.value.success !== false, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value.data;
}

// A novel with a long first chapter, data, critiques of every scope, a conversation and an
// earlier version of a paragraph; and a novel with a title of one short word.
async function seed(app, lang) {
  const texts = TEXTS[lang];
  const novel = await must(app, 'create_novel', { title: texts.novel, language: lang });
  await must(app, 'create_novel', { title: texts.short, language: lang });
  const chapters = [];
  for (const [index, title] of texts.chapters.entries()) chapters.push(await must(app, 'create_chapter', { novelId: novel.id, chapterNumber: index + 1, title }));
  for (let n = 1; n <= PARAGRAPHS; n++) await must(app, 'create_paragraph', { chapterId: chapters[0].id, paragraphNumber: n, text: texts.paragraph(n) });
  const [first] = await must(app, 'get_paragraphs', { chapterId: chapters[0].id });
  await must(app, 'update_paragraph', { paragraphId: first.id, newText: `${first.text} ${texts.word}` });
  for (const [section, title] of texts.entries) await must(app, 'create_knowledge_entry', { novelId: novel.id, title, section, content: texts.paragraph(0), lang });
  await must(app, 'create_critique', { novelId: novel.id, chapterId: chapters[0].id, paraId: first.id, ctype: 'para_critique', text: texts.paragraph(1), label: '' });
  await must(app, 'create_critique', { novelId: novel.id, chapterId: chapters[0].id, paraId: null, ctype: 'chapter_critique', text: texts.paragraph(2), label: texts.label });
  await must(app, 'create_critique', { novelId: novel.id, chapterId: null, paraId: null, ctype: 'novel_critique', text: texts.paragraph(3), label: texts.label });
  const conversation = await must(app, 'create_conversation', { novelId: novel.id });
  await must(app, 'update_conversation_title', { convId: conversation.id, title: texts.conversation });
  await must(app, 'add_exchange', { convId: conversation.id, user: texts.paragraph(4), assistant: texts.paragraph(5) });
}

const click = (app, selector) => script(app, 'document.querySelector(arguments[0]).click()', selector);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A header tab, or its entry in the menu of folded tabs at narrow widths.
async function go(app, view) {
  const direct = await script(app, 'const tab = document.querySelector(`.header .tabs > [data-view="${arguments[0]}"]`); tab?.click(); return tab !== null', view);
  if (!direct) {
    await click(app, '.header .more');
    await waitFor(app, `return document.querySelector('.header .menu [data-view="${view}"]') !== null`);
    await click(app, `.header .menu [data-view="${view}"]`);
  }
}
const typeInto = async (app, selector, text) => {
  // Selected and deleted by keys, as the author would: the page's bindings see the change.
  const field = await app.driver.findElement({ css: selector });
  await script(app, 'arguments[0].focus(); arguments[0].select()', field);
  await field.sendKeys(Key.BACK_SPACE, text);
};

// The main views, each shown from the one before, and how to know it is drawn.
// Drawers and dialogs close by Escape, from where the focus is.
const closeOverlays = async (app) => {
  await keys(app, Key.ESCAPE);
  await waitFor(app, "return document.querySelector('[role=dialog]') === null");
};
const keys = (app, ...sequence) => app.driver.actions({ async: true }).sendKeys(...sequence).perform();
const VIEWS = [
  ['welcome', (app) => click(app, '.sidebar .my-novels'), "document.querySelector('[data-welcome=hints]') !== null"],
  ['about', (app) => click(app, '.sidebar .buttons button:nth-child(3)'), "document.querySelector('[role=dialog]') !== null"],
  ['guide', async (app) => {
    await closeOverlays(app);
    await click(app, '.sidebar .buttons button:nth-child(4)');
  }, "document.querySelector('[role=dialog] .guide') !== null"],
  ['chapters', async (app, texts) => {
    await closeOverlays(app);
    await script(app, `[...document.querySelectorAll('.sidebar [data-novel-id] .title')].find((e) => e.title === arguments[0]).click()`, texts.novel);
  }, "document.querySelectorAll('[data-chapter-id]').length === 2"],
  ['chapter dialog', (app) => click(app, '.chapter-list .btn-std'), "document.querySelector('[role=dialog] input') !== null"],
  ['paragraphs', async (app) => {
    await closeOverlays(app);
    await click(app, '[data-chapter-id]');
  }, `document.querySelectorAll('[data-paragraph-id]').length === ${PARAGRAPHS}`],
  ['font picker', (app) => click(app, '.toolbar button:last-of-type'), "document.querySelector('.picker') !== null"],
  ['edit and versions', async (app) => {
    await closeOverlays(app);
    await script(app, "[...document.querySelectorAll('[data-paragraph-id] .btn-icon')].find((b) => b.textContent.includes('✎')).click()");
    await waitFor(app, "return document.querySelector('.edit-page .btn-std') !== null");
    await script(app, "[...document.querySelectorAll('.edit-page .btn-std')].find((b) => b.textContent.includes('↺')).click()");
  }, "document.querySelectorAll('.version').length === 1"],
  ['search', async (app, texts) => {
    await closeOverlays(app);
    await go(app, 'search');
    await waitFor(app, "return document.querySelector('.search-page [data-tab=novel]') !== null");
    await click(app, '.search-page [data-tab=novel]');
    await typeInto(app, '.search-page .query', texts.word + Key.ENTER);
  }, "document.querySelectorAll('.hit').length > 0"],
  ['data', (app) => click(app, '.search-page [data-tab=data]'), "document.querySelectorAll('.knowledge tbody tr').length === 2"],
  ['data form', (app) => click(app, '.knowledge tbody tr'), "document.querySelector('[role=dialog] .sections') !== null"],
  ['critique', async (app) => {
    await closeOverlays(app);
    await click(app, '.search-page [data-tab=critique]');
  }, "document.querySelectorAll('[data-critique-id]').length === 3"],
  ['critique panel', (app) => click(app, '[data-critique-id]'), "document.querySelector('[data-critique-panel]') !== null"],
  ['chats', async (app) => {
    await closeOverlays(app);
    await click(app, '.search-page [data-tab=chats]');
  }, "document.querySelectorAll('.search-page tbody tr').length === 1"],
  ['repetition', async (app) => {
    await go(app, 'repetition');
    await waitFor(app, "return document.querySelector('[data-tab=repetition]') !== null");
    await click(app, '[data-tab=repetition]');
  }, "document.querySelectorAll('.phrases tbody tr').length > 0"],
  ['branching', (app) => click(app, '[data-tab=branching]'), "document.querySelectorAll('.branching .follower').length > 0"],
  ['trace', (app) => go(app, 'trace'), "document.querySelector('.trace .cards') !== null"],
  ['critique page', (app) => go(app, 'critique'), "document.querySelector('.critique-page') !== null"],
  ['models', (app) => go(app, 'models'), "document.querySelectorAll('.part-quant').length === 5"],
  ['export', async (app) => {
    await go(app, 'export');
    await waitFor(app, "return document.querySelector('[data-scope=novel]') !== null");
    await click(app, '[data-scope=novel]');
  }, "document.querySelector('.add-ons') !== null"],
  ['export conversations', async (app) => {
    await click(app, '[data-scope=chat]');
    await waitFor(app, "return document.querySelector('.query') !== null");
    await click(app, '.query');
  }, "document.querySelectorAll('[data-conversation-id]').length === 1"],
  ['import', (app) => go(app, 'import'), "document.querySelector('.import-page') !== null"],
];
const THEMES = ['light', 'dark', 'third'];

// Each view drawn at the window's width: its findings in the three themes (contrast) or in the
// first (layout), named by view and theme.
async function walk(app, lang, { contrast }) {
  const findings = [];
  for (const [name, show, drawn] of VIEWS) {
    await show(app, TEXTS[lang]);
    await waitFor(app, `return ${drawn}`);
    await settled(app);
    for (const theme of contrast ? THEMES : ['light']) {
      await script(app, 'document.documentElement.className = arguments[0] === "light" ? "" : arguments[0]', theme);
      const found = contrast ? await contrastFindings(app) : await layoutFindings(app);
      // VARNO_E2E_SHOTS=1 keeps a picture of every view in every theme, to look at.
      if (process.env.VARNO_E2E_SHOTS) await app.screenshot(`layout-${lang}-${name.replaceAll(' ', '-')}-${theme}-${contrast ? 'wide' : 'layout'}`);
      findings.push(...found.map((finding) => `${name}, ${theme}: ${finding}`));
      if (contrast && lang === 'ar') {
        const indic = await script(app, 'return (document.body.innerText.match(/[\\u0660-\\u0669\\u06F0-\\u06F9]/g) || []).join("")');
        if (indic !== '') findings.push(`${name}: Arabic-Indic digits beside Latin ones: ${indic}`);
      }
    }
    await script(app, 'document.documentElement.className = ""');
    if (name === 'edit and versions') {
      // The Arabic date of a version, laid out right to left in either interface.
      const date = await script(app, "const e = document.querySelector('.version .date'); return [e.textContent, getComputedStyle(e).direction]");
      if (date[1] !== 'rtl' || !/\d/.test(date[0]) || /[\u0660-\u0669]/.test(date[0])) findings.push(`version date: ${JSON.stringify(date)}`);
    }
    if (name === 'models' && !contrast) findings.push(...(await inkOutside(app, '.part-size, .part-quant')).map((f) => `chip: ${f}`));
  }
  return findings;
}

// The conversation's date in the interface's own form, direction and digits; the date fields in
// the interface's order, Arabic-Indic digits typed becoming Latin, the query sent as
// year-month-day.
async function dates(app, lang) {
  const found = [];
  await go(app, 'export');
  await waitFor(app, "return document.querySelector('[data-scope=chat]') !== null");
  await click(app, '[data-scope=chat]');
  await waitFor(app, "return document.querySelector('.query') !== null");
  await click(app, '.query');
  await waitFor(app, "return document.querySelectorAll('[data-conversation-id]').length === 1");
  const listed = await script(app, "const e = document.querySelector('[data-conversation-id] .muted[dir]'); return [e.textContent, getComputedStyle(e).direction]");
  if (listed[1] !== (lang === 'ar' ? 'rtl' : 'ltr') || !/^[\p{L}\d\s,/\u200f]+$/u.test(listed[0]) || /[\u0660-\u0669]/.test(listed[0]))
    found.push(`conversation date: ${JSON.stringify(listed)}`);
  const order = await script(
    app,
    `const parts = [...document.querySelectorAll('[data-date-field=from] [data-part]')];
     return parts.sort((a, b) => a.getBoundingClientRect().left - b.getBoundingClientRect().left).map((p) => p.dataset.part)`,
  );
  const expected = lang === 'ar' ? ['year', 'month', 'day'] : ['month', 'day', 'year'];
  if (order.join() !== expected.join()) found.push(`date field parts, left to right: ${order}`);
  await script(app, "window.__sent = []; window.addEventListener('message', (e) => { if (e.data?.varno === 'call') window.__sent.push(JSON.parse(e.data.text)); })");
  const first = await app.driver.findElement({ css: `[data-date-field=from] [data-part=${lang === 'ar' ? 'day' : 'month'}]` });
  await first.click();
  await first.sendKeys(lang === 'ar' ? '١٧١٢٢٠٢٦' : '12172026');
  const typed = await script(app, "return [...document.querySelectorAll('[data-date-field=from] [data-part]')].map((p) => p.value).join('/')");
  if (typed !== (lang === 'ar' ? '17/12/2026' : '12/17/2026')) found.push(`typed date: ${typed}`);
  await click(app, '.query');
  await waitFor(app, "return window.__sent.some((call) => call.cmd === 'get_conversations')");
  const args = await script(app, "return window.__sent.find((call) => call.cmd === 'get_conversations').args");
  if (args.fromDate !== '2026-12-17' || args.toDate !== null) found.push(`query: ${JSON.stringify(args)}`);
  return found;
}

// Titles at 125 % and 150 %: a one-word title whole, a long one cut after its last whole word.
async function zoomedTitles(app, texts) {
  const found = [];
  for (const step of [1.1, 1.25, 1.5]) {
    const state = await app.shell('key', { accelerator: '<Control>plus' });
    assert.equal(state.zoom, step);
    await pause(300);
    if (step === 1.1) continue;
    const titles = await script(app, "return [...document.querySelectorAll('.sidebar [data-novel-id] .title, .header .novel-title')].map((e) => e.textContent)");
    for (const shown of titles) {
      if (shown === texts.short || shown === texts.novel) continue;
      const kept = shown.slice(0, -1);
      if (!shown.endsWith('…') || kept === '' || !texts.novel.startsWith(kept) || !/^\s/.test(texts.novel.slice(kept.length)))
        found.push(`at ${step * 100} %: "${shown}"`);
    }
    if (!titles.includes(texts.short)) found.push(`at ${step * 100} %, "${texts.short}" is not shown whole: ${JSON.stringify(titles)}`);
  }
  await app.shell('key', { accelerator: '<Control>0' });
  return found;
}

// Empty, a field lays out in the interface's direction (its placeholder with it); typed in, in
// its text's.
async function fieldDirections(app, lang) {
  const found = [];
  const dir = (selector) => script(app, 'return getComputedStyle(document.querySelector(arguments[0])).direction', selector);
  const own = lang === 'ar' ? 'rtl' : 'ltr';
  const other = lang === 'ar' ? 'ltr' : 'rtl';
  for (const selector of ['.search-page .query', '.paragraph-input']) {
    if (selector === '.search-page .query') {
      await go(app, 'search');
      await waitFor(app, "return document.querySelector('.search-page .query') !== null");
    } else {
      await go(app, 'chapters');
      await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 2");
      await click(app, '[data-chapter-id]');
      await waitFor(app, "return document.querySelector('.paragraph-input') !== null");
    }
    await typeInto(app, selector, '');
    const empty = await dir(selector);
    await typeInto(app, selector, TEXTS[lang].typed);
    const typed = await dir(selector);
    if (empty !== own || typed !== other) found.push(`${selector}: ${empty} while empty, ${typed} once typed`);
    await typeInto(app, selector, '');
  }
  return found;
}

// The head of a long chapter at its end: still at the top of the page, with its tools usable.
async function stickyHead(app) {
  await script(app, "document.querySelector('main').scrollTop = 1e6");
  await pause(200);
  return script(
    app,
    `const found = [];
     const main = document.querySelector('main').getBoundingClientRect();
     const head = document.querySelector('.editor .head').getBoundingClientRect();
     if (Math.abs(head.top - main.top) > 1) found.push('the head scrolled away: ' + head.top + ' vs ' + main.top);
     for (const tool of [...document.querySelectorAll('.editor .head h2, .toolbar button')]) {
       const box = tool.getBoundingClientRect();
       const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
       if (!hit || !(tool === hit || tool.contains(hit))) found.push('covered: ' + (tool.title || tool.textContent));
     }
     return found;`,
  );
}

// Each alignment icon drawn as lines set that way: flush right, flush left, or both.
function alignmentIcons(app) {
  return script(
    app,
    `const found = [];
     for (const button of document.querySelectorAll('.toolbar [data-align]')) {
       const lines = [...button.querySelectorAll('line')].map((line) => line.getBoundingClientRect());
       const same = (values) => Math.max(...values) - Math.min(...values) < 0.5;
       const lefts = lines.map((box) => box.left);
       const rights = lines.map((box) => box.right);
       const drawn = { right: same(rights) && !same(lefts), left: same(lefts) && !same(rights), justify: same(lefts) && same(rights.slice(0, -1)) && !same(rights) };
       if (lines.length < 3 || !drawn[button.dataset.align] || !button.title || button.getAttribute('aria-label') !== button.title)
         found.push(button.dataset.align + ': ' + lines.length + ' lines, tooltip "' + button.title + '"');
     }
     return found;`,
  );
}

for (const lang of ['ar', 'en']) {
  test(`the views as a reader sees them in the ${lang === 'ar' ? 'Arabic' : 'English'} interface`, async () => {
    const app = await startApp();
    const texts = TEXTS[lang];
    try {
      await app.waitUntilShown();
      await app.driver.manage().window().setRect({ width: 1366, height: 768 });
      await seed(app, lang);

      // Before the agreement: the button at its word's size, at the card's start.
      await reloadWith(app, { lang, theme: 'light' }, { ready: "document.querySelector('[data-welcome=agreement] .agree-ok') !== null" });
      const agree = await script(
        app,
        `const button = document.querySelector('.agree-ok').getBoundingClientRect();
         const card = document.querySelector('[data-welcome=agreement]').getBoundingClientRect();
         return { button: button.width, card: card.width, atStart: document.dir === 'rtl' ? card.right - button.right < 40 : button.left - card.left < 40 }`,
      );
      assert.ok(agree.button < 120 && agree.button < agree.card / 3 && agree.atStart, JSON.stringify(agree));
      assert.deepEqual(await contrastFindings(app), []);
      await app.screenshot(`layout-${lang}-agreement`);

      await reloadWith(app, { lang, theme: 'light', terms_agreed: 'true' });
      await script(app, `[...document.querySelectorAll('.sidebar [data-novel-id] .title')].find((e) => e.title === arguments[0]).click()`, texts.novel);
      await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 2");
      assert.deepEqual(await zoomedTitles(app, texts), []);

      assert.deepEqual(await walk(app, lang, { contrast: true }), []);
      assert.deepEqual(await walk(app, lang, { contrast: false }), []);
      assert.deepEqual(await dates(app, lang), []);
      assert.deepEqual(await fieldDirections(app, lang), []);
      assert.deepEqual(await alignmentIcons(app), []);
      assert.deepEqual(await stickyHead(app), []);
      await app.screenshot(`layout-${lang}-long-chapter-end`);

      await app.driver.manage().window().setRect({ width: 780, height: 600 });
      const width = await app.driver.wait(async () => {
        const inner = await script(app, 'return window.innerWidth');
        return inner <= 800 ? inner : null;
      }, 5000).catch(() => null);
      if (width === null) {
        console.log('# the window could not be narrowed; the narrow-width checks are skipped');
        return;
      }
      await pause(300);
      assert.deepEqual(await walk(app, lang, { contrast: false }), []);
      await app.screenshot(`layout-${lang}-narrow-import`);
      await go(app, 'search');
      await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");
      await click(app, '.search-page [data-tab=data]');
      await pause(300);
      await app.screenshot(`layout-${lang}-narrow-data`);
    } catch (error) {
      await app.screenshot(`layout-${lang}-failure`).catch(() => {});
      throw error;
    } finally {
      await app.stop();
    }
  });
}
