// The lists of the author's text in the real window, in each interface language holding the demo
// novel of the other language: every cell and result line in its own text's direction, showing
// the start of its text in the text's own order, cut after a whole word with the "…" drawn at
// the text's end and no letter hidden, on one line or two; the data table's columns at 1366 px;
// the critique table at 200 %, its statements showing their text and their tags inside their
// cells.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { startApp } from './harness.mjs';
import { invokeData, reloadWith, script, waitFor } from './flows.mjs';

const DEMO = path.resolve(import.meta.dirname, '../../web/public/demo');
const OTHER = { ar: 'en', en: 'ar' };
const LABELS = { en: 'Character building and the growth of the swallow', ar: 'بناء الشخصيات وتطوّر السنونو عبر الفصول' };
const WORDS = { en: 'swallow', ar: 'السنونو' };

// The other language's demo novel and its data in a novel of the interface's language, critiques
// of every kind and a conversation, all in the other language.
async function seed(app, lang) {
  const other = OTHER[lang];
  const demo = (file) => fs.readFileSync(path.join(DEMO, other, file), 'utf8');
  const { novel_id: novelId } = await invokeData(app, 'import_novel', { content: demo('novel.txt'), novelType: 'import', language: lang });
  await invokeData(app, 'import_novel_data', { novelId, lang, content: demo('data.txt') });
  const chapters = await invokeData(app, 'get_chapters', { novelId });
  const paragraphs = await invokeData(app, 'get_paragraphs', { chapterId: chapters[1].id });
  const critique = (chapterId, paraId, ctype, label) =>
    invokeData(app, 'create_critique', { novelId, chapterId, paraId, ctype, text: paragraphs[0].text, label });
  await critique(chapters[1].id, paragraphs[2].id, 'para_critique', '');
  await critique(chapters[3].id, null, 'novel_critique', LABELS[other]);
  await critique(chapters[6].id, null, 'chapter_critique', LABELS[other]);
  await critique(null, null, 'novel_critique', LABELS[other]);
  const conversation = await invokeData(app, 'create_conversation', { novelId });
  await invokeData(app, 'update_conversation_title', { convId: conversation.id, title: paragraphs[1].text.split(' ').slice(0, 6).join(' ') });
  await invokeData(app, 'add_exchange', { convId: conversation.id, user: paragraphs[3].text, assistant: paragraphs[4].text });
  return { novelId, chapters };
}

// Findings about the cells under each row: `rows` maps a row's selector to its cells, each a
// selector, the full text it shows and its lines (null: a text that wraps freely). Answers the
// findings and how many cells were cut.
function cellFindings(app, rows) {
  return script(
    app,
    String.raw`
    const findings = [];
    let cut = 0;
    const own = (text) => (/[\u0600-\u06FF]/.test(text.match(/\p{L}/u)?.[0] ?? '') ? 'rtl' : 'ltr');
    const box = (node, start, end) => { const range = document.createRange(); range.setStart(node.firstChild, start); range.setEnd(node.firstChild, end); return range.getBoundingClientRect(); };
    for (const [rowSelector, cells] of arguments[0]) {
      const row = document.querySelector(rowSelector);
      if (!row) { findings.push('missing: ' + rowSelector); continue; }
      for (const [selector, full, lines] of cells) {
        const node = row.querySelector(selector);
        const shown = node?.textContent ?? '';
        const what = rowSelector + ' ' + selector + ' "' + shown + '"';
        if (!node || !node.firstChild) { findings.push('missing: ' + what); continue; }
        const dir = getComputedStyle(node).direction;
        if (dir !== own(full)) findings.push(what + ': laid out ' + dir);
        if (shown !== full) {
          cut += 1;
          const kept = shown.slice(0, -1);
          if (!shown.endsWith('…') || !full.startsWith(kept) || kept.trim() === '') findings.push(what + ': not the start of "' + full + '" and "…"');
          else if (/\s/.test(kept.trim()) && !/^[\s\p{P}]/u.test(full.slice(kept.length))) findings.push(what + ': cut inside a word');
          // The "…" stands after the last letter in the text's direction.
          const last = box(node, shown.length - 1, shown.length);
          const before = box(node, kept.length - 1, kept.length);
          const after = own(full) === 'rtl' ? last.right <= before.left + 1 : last.left >= before.right - 1;
          if (!after || Math.abs(last.top - before.top) > last.height) findings.push(what + ': "…" not at the end of its text');
        }
        // Every letter shown: the text within its box, on at most its lines.
        if (lines === null) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const style = getComputedStyle(node);
        const inner = node.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top));
        const drawn = new Set(tops).size;
        if (lines === 1 && range.getBoundingClientRect().width > inner + 1) findings.push(what + ': wider than its cell');
        if (drawn > lines || node.scrollHeight > node.clientHeight + 1) findings.push(what + ': more than ' + lines + ' line(s)');
      }
    }
    return { findings, cut };`,
    rows,
  );
}

// Waits for the cuts of what was just shown or resized to settle.
const settle = (app) => app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));');
const click = (app, selector) => script(app, 'document.querySelector(arguments[0]).click()', selector);
const searchTab = async (app, tab, rows) => {
  await click(app, `.search-page [data-tab=${tab}]`);
  await waitFor(app, rows);
  await settle(app);
};

async function dataTable(app, novelId) {
  const entries = await invokeData(app, 'get_knowledge_list', { novelId, q: '', limit: 50, offset: 0 });
  return cellFindings(
    app,
    entries.map((entry) => [`.knowledge tr[data-id="${entry.id}"]`, [['td.title span', entry.title, 1], ['td:nth-child(4) span', entry.content, 2]]]),
  );
}

for (const lang of ['ar', 'en']) {
  test(`the author's text in the tables in the ${lang === 'ar' ? 'Arabic' : 'English'} interface`, async () => {
    const app = await startApp();
    try {
      await app.waitUntilShown();
      await app.driver.manage().window().setRect({ width: 1366, height: 768 });
      const { novelId, chapters } = await seed(app, lang);
      await reloadWith(app, { lang, theme: 'light', terms_agreed: 'true' });
      await click(app, `.sidebar [data-novel-id="${novelId}"] .title`);
      await waitFor(app, "return document.querySelectorAll('[data-chapter-id]').length === 7");
      await click(app, '.header [data-view=search]');
      await waitFor(app, "return document.querySelector('.search-page [data-tab=data]') !== null");

      // The data table: section 14 % and title 22 % of the table's width; its cells.
      await searchTab(app, 'data', "return document.querySelectorAll('.knowledge tbody tr').length === 17");
      const widths = await script(
        app,
        `const table = document.querySelector('.knowledge table').getBoundingClientRect().width;
         const share = (selector) => document.querySelector('.knowledge th' + selector).getBoundingClientRect().width / table;
         return { width: window.innerWidth, section: share('.section'), title: share('.title') }`,
      );
      assert.equal(widths.width, 1366);
      assert.ok(Math.abs(widths.section - 0.14) < 0.005 && Math.abs(widths.title - 0.22) < 0.005, JSON.stringify(widths));
      let found = await dataTable(app, novelId);
      assert.deepEqual(found.findings, []);
      await app.screenshot(`tables-${lang}-data`);

      // The chats table.
      await searchTab(app, 'chats', "return document.querySelectorAll('.search-page tbody tr').length === 1");
      const [message] = await invokeData(app, 'list_chat_messages', { novelId, q: '', limit: 50, offset: 0 });
      found = await cellFindings(app, [
        [`tr[data-id="${message.message_id}"]`, [['.title', message.conversation_title, 1], ['.user', message.user_message, 2], ['.assistant', message.assistant_message, 2]]],
      ]);
      assert.deepEqual(found.findings, []);

      // Search results: the chapters' titles and the snippets.
      const titles = new Map();
      for (const chapter of chapters) {
        for (const paragraph of await invokeData(app, 'get_paragraphs', { chapterId: chapter.id })) titles.set(paragraph.id, chapter.title);
      }
      await click(app, '.search-page [data-tab=novel]');
      await script(
        app,
        `const field = document.querySelector('.search-page .query');
         field.value = arguments[0];
         field.dispatchEvent(new Event('input', { bubbles: true }));
         field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
        WORDS[OTHER[lang]],
      );
      await waitFor(app, "return document.querySelectorAll('.hit').length > 3");
      await settle(app);
      const hits = await script(app, "return [...document.querySelectorAll('.results li[data-place]')].map((li) => [li.dataset.place, li.querySelector('.snippet').textContent])");
      found = await cellFindings(
        app,
        hits.map(([place, snippet], index) => [`.results li:nth-child(${index + 1})[data-place="${place}"]`, [['.chapter', titles.get(Number(place)), 1], ['.snippet', snippet, null]]]),
      );
      assert.deepEqual(found.findings, []);
      await app.screenshot(`tables-${lang}-search`);

      // The critique table at 200 %: each statement shows its text, cut after a word, and its
      // tag stays inside the cell.
      await searchTab(app, 'critique', "return document.querySelectorAll('[data-critique-id]').length === 4");
      for (let step = 0; step < 5; step++) await app.shell('key', { accelerator: '<Control>plus' });
      assert.equal((await app.shell('shell_state')).zoom, 2);
      await settle(app);
      const critiques = await invokeData(app, 'list_critiques_for_review', { novelId, q: '', limit: 50, offset: 0 });
      const statements = await script(
        app,
        `return [...document.querySelectorAll('[data-critique-id]')].map((row) => {
           const cell = row.querySelector('td.statement');
           const tag = cell.querySelector('.tag');
           const text = [...cell.querySelectorAll('span')].filter((span) => !span.classList.contains('tag') && span.children.length === 0).map((span) => span.textContent).join('');
           const inside = (box, outer) => box.left >= outer.left - 0.5 && box.right <= outer.right + 0.5;
           const spans = [...cell.querySelectorAll('span')].every((span) => inside(span.getBoundingClientRect(), cell.getBoundingClientRect()));
           return { id: Number(row.dataset.critiqueId), text, tag: tag?.textContent ?? '', tagInside: !tag || inside(tag.getBoundingClientRect(), cell.getBoundingClientRect()), spans };
         })`,
      );
      const chapterTitle = (id) => chapters.find((chapter) => chapter.id === id).title;
      for (const shown of statements) {
        const critique = critiques.find((c) => c.id === shown.id);
        const name = critique.chapter_id === null ? (lang === 'ar' ? 'الرواية' : 'The novel') : chapterTitle(critique.chapter_id);
        const kept = shown.text.replace(/…/g, '');
        assert.ok(shown.tagInside && shown.spans, `statement ${JSON.stringify(shown)} reaches out of its cell`);
        assert.ok(/\p{L}{2}/u.test(kept) && name.startsWith(kept.split(' — ')[0].trimEnd()), `statement ${JSON.stringify(shown)} does not show "${name}"`);
      }
      found = await cellFindings(
        app,
        critiques.map((critique) => {
          const label = critique.ctype === 'para_critique' ? (lang === 'ar' ? 'مباشر' : 'Direct') : critique.label.length > 32 ? `${[...critique.label].slice(0, 32).join('')}…` : critique.label;
          return [`[data-critique-id="${critique.id}"]`, [['td.criterion span', label, 2]]];
        }),
      );
      assert.deepEqual(found.findings, []);
      await app.screenshot(`tables-${lang}-critique-200`);
      await app.shell('key', { accelerator: '<Control>0' });

      // The data table at the narrowest window: more is cut, each cut still after a word.
      await app.driver.manage().window().setRect({ width: 780, height: 600 });
      await app.driver.wait(async () => (await script(app, 'return window.innerWidth')) <= 800, 5000);
      await searchTab(app, 'data', "return document.querySelectorAll('.knowledge tbody tr').length === 17");
      found = await dataTable(app, novelId);
      assert.deepEqual(found.findings, []);
      assert.ok(found.cut > 3, `${found.cut} cells cut at 780 px`);
      await app.screenshot(`tables-${lang}-data-780`);
    } catch (error) {
      await app.screenshot(`tables-${lang}-failure`).catch(() => {});
      throw error;
    } finally {
      await app.stop();
    }
  });
}
