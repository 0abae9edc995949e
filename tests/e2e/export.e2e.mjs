// The export page in the real window: a novel with every add-on, a chapter and a conversation
// written through the save dialog's test hook, each file opened by a real reader; a dismissed
// dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startApp } from './harness.mjs';
import { clickText, importLongChapter, script, waitFor } from './writing-flow.mjs';

const KNOWLEDGE_COUNT = 57;

async function call(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${answer.error}`);
  assert.notEqual(answer.value?.success, false, `${cmd}: ${JSON.stringify(answer.value)}`);
  return answer.value?.data;
}

const sentence = (words) => words.join(' ') + '.';
// Long enough for every measure (30 words and more), with repeated phrases for the repetition tables.
const PARAGRAPHS = [
  sentence(['خرج', 'سالم', 'إلى', 'البحر', 'في', 'الصباح', 'الباكر', 'وكان', 'البحر', 'هادئاً', 'والريح', 'خفيفة']) +
    ' ' +
    sentence(['قال', 'سالم', 'إن', 'البحر', 'صديقه', 'القديم', 'وإنه', 'لا', 'يخاف', 'منه', 'أبداً', 'مهما', 'حدث']) +
    ' ' +
    sentence(['ثم', 'جلس', 'على', 'الصخرة', 'ينظر', 'إلى', 'البحر', 'وينتظر', 'عودة', 'القوارب', 'من', 'بعيد']),
  sentence(['في', 'ذلك', 'اليوم', 'عاد', 'أبوه', 'متأخراً', 'وكان', 'البحر', 'غاضباً', 'والموج', 'عالياً', 'جداً']) +
    ' ' +
    sentence(['قال', 'سالم', 'لأبيه', 'إن', 'البحر', 'صديقه', 'فضحك', 'الأب', 'وقال', 'البحر', 'لا', 'صديق', 'له']) +
    ' ' +
    sentence(['في', 'ذلك', 'اليوم', 'تعلم', 'سالم', 'أن', 'البحر', 'يعطي', 'ويأخذ', 'بلا', 'حساب', 'ولا', 'رحمة']),
  sentence(['أنا', 'أكتب', 'هذه', 'الكلمات', 'لأتذكر', 'ذلك', 'اليوم', 'البعيد', 'حين', 'كنت', 'صغيراً', 'أحب', 'البحر']),
];

// A novel of two chapters with edited paragraphs, critiques of every kind and many knowledge
// entries; a conversation about it.
async function seedNovel(app) {
  const novel = await call(app, 'create_novel', { title: 'رواية البحر', language: 'ar' });
  const first = await call(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'الرحيل' });
  const second = await call(app, 'create_chapter', { novelId: novel.id, chapterNumber: 2, title: 'العودة' });
  const paragraphs = [];
  for (const [index, text] of PARAGRAPHS.entries()) {
    paragraphs.push(await call(app, 'create_paragraph', { chapterId: first.id, paragraphNumber: index + 1, text }));
  }
  await call(app, 'create_paragraph', { chapterId: second.id, paragraphNumber: 1, text: 'عاد سالم إلى البيت في المساء.' });
  await call(app, 'update_paragraph', { paragraphId: paragraphs[0].id, newText: `${PARAGRAPHS[0]} وانتهى الصباح.` });

  const critique = (ctype, text, label, chapterId = null, paraId = null) =>
    call(app, 'create_critique', { novelId: novel.id, chapterId, paraId, ctype, text, label });
  await critique('para_critique', 'ملاحظة **مهمة** على الفقرة الأولى', '', first.id, paragraphs[0].id);
  await critique('chapter_critique', '## الحبكة\n- تماسك جيد\n\n\n- إيقاع مناسب', 'الحبكة', first.id, paragraphs[1].id);
  await critique('chapter_critique', 'تقييم عام للفصل', 'خلاصة', first.id);
  await critique('novel_critique', 'رأي في الرواية كلها', 'شامل');

  for (let i = 1; i <= KNOWLEDGE_COUNT; i++) {
    await call(app, 'create_knowledge_entry', {
      novelId: novel.id,
      title: `عنصر${i}`,
      section: i % 2 === 0 ? 'شخصيات' : 'أماكن',
      content: `وصف العنصر رقم ${i} في الرواية`,
      lang: 'ar',
    });
  }

  const conversation = await call(app, 'create_conversation', { novelId: novel.id });
  await call(app, 'add_exchange', { convId: conversation.id, user: 'من هو سالم؟', assistant: 'سالم بطل الرواية.' });
  await call(app, 'add_exchange', { convId: conversation.id, user: 'وأين يعيش؟', assistant: 'قرب البحر.' });
  await call(app, 'update_conversation_title', { convId: conversation.id, title: 'أسئلة عن سالم' });
  return { novel, first, second };
}

async function openExportPage(app, title) {
  await script(
    app,
    "localStorage.setItem('lang', 'ar'); localStorage.setItem('terms_agreed', 'true'); window.__beforeReload = true; setTimeout(() => location.reload(), 0)",
  );
  await waitFor(app, `return !window.__beforeReload && [...document.querySelectorAll('.sidebar [data-novel-id] .title')].some((e) => e.textContent.includes(${JSON.stringify(title)}))`);
  await clickText(app, '.sidebar [data-novel-id] .title', title);
  await waitFor(app, "const tab = document.querySelector('[data-view=export]'); return tab !== null && !tab.disabled");
  await script(app, "document.querySelector('[data-view=export]').click()");
  await waitFor(app, "return document.querySelector('.export-page') !== null");
}

const click = (app, selector) =>
  script(app, 'const e = document.querySelector(arguments[0]); if (!e) throw new Error("missing " + arguments[0]); e.click();', selector);

// Exports with the page as set and copies the written file to `copy`.
async function exportTo(app, savePath, copy, expected = 'exported') {
  fs.rmSync(savePath, { force: true });
  await click(app, '.export-page .export');
  await waitFor(app, `return document.querySelector('.export-page .result')?.dataset.result === ${JSON.stringify(expected)}`);
  if (expected !== 'exported') return;
  assert.ok(fs.existsSync(savePath), 'the writer wrote the chosen path');
  fs.copyFileSync(savePath, copy);
}

const docxText = (file) =>
  execFileSync('/usr/bin/python3', [
    '-c',
    `import docx, sys
d = docx.Document(sys.argv[1])
print('\\n'.join(p.text for p in d.paragraphs))
for t in d.tables:
    for r in t.rows:
        print(' | '.join(c.text for c in r.cells))
print('TABLES', len(d.tables))`,
    file,
  ]).toString();

test('export: a novel with every add-on, the novel text as EPUB and FB2, a chapter and a conversation', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-export-'));
  const savePath = path.join(root, 'chosen');
  const app = await startApp({ env: { VARNO_TEST_SAVE_PATH: savePath } });
  try {
    await app.waitUntilShown();
    const { first } = await seedNovel(app);
    await openExportPage(app, 'رواية البحر');
    assert.equal(await script(app, "return document.querySelector('.export-page').getAttribute('dir')"), 'rtl');

    // Every add-on: the plain text.
    await click(app, '.export-page .select-all');
    await waitFor(app, "return [...document.querySelectorAll('.export-page .add-ons input')].every((box) => box.checked)");
    assert.equal(await script(app, "return document.querySelector('[data-format=epub] input').disabled"), true);
    await click(app, '[data-format=txt] input');
    await app.screenshot('export-novel-add-ons');
    const txt = path.join(root, 'novel.txt');
    await exportTo(app, savePath, txt);
    const plain = fs.readFileSync(txt, 'utf8');
    for (const heading of ['رواية: رواية البحر', 'ملاحظات نقدية على الفقرات', 'نقد الفصل 1: الرحيل', 'نقد الرواية', 'سجل النسخ السابقة', 'بيانات الرواية', 'الأساليب', 'الإيقاع', 'التنوع', 'التمركز', 'الانحراف', 'التكرار', 'التشجر']) {
      assert.ok(plain.includes(`================= ${heading} =================`), heading);
    }
    assert.match(plain, /^التاريخ: /);
    assert.ok(plain.includes('ملاحظة مهمة على الفقرة الأولى'), 'emphasis marks are removed');
    assert.ok(plain.includes('فقرة  |  المتكلم %  |  الغائب %  |  المخاطَب %'), 'tables as bar-joined lines');
    for (let i = 1; i <= KNOWLEDGE_COUNT; i++) assert.ok(plain.includes(`] عنصر${i}: `), `knowledge entry ${i}`);

    // Every add-on: DOCX, read by python-docx and pandoc.
    await click(app, '[data-format=docx] input');
    const docx = path.join(root, 'novel.docx');
    await exportTo(app, savePath, docx);
    const words = docxText(docx);
    for (let i = 1; i <= KNOWLEDGE_COUNT; i++) assert.ok(words.includes(`] عنصر${i}: `), `knowledge entry ${i} in DOCX`);
    assert.match(words, /TABLES ([1-9]\d*)/);
    assert.ok(words.includes('الفقرة 1'));
    const pandoc = execFileSync('pandoc', ['-f', 'docx', '-t', 'plain', docx]).toString();
    assert.ok(pandoc.includes('رواية البحر'));

    // The novel text alone: EPUB (epubcheck) and FB2 (well-formed XML).
    await click(app, '.export-page .clear-all');
    await waitFor(app, "return !document.querySelector('[data-format=epub] input').disabled");
    await click(app, '[data-format=epub] input');
    const epub = path.join(root, 'novel.epub');
    await exportTo(app, savePath, epub);
    execFileSync('java', ['-jar', '/usr/share/java/epubcheck.jar', epub], { stdio: 'pipe' });
    await click(app, '[data-format=fb2] input');
    const fb2 = path.join(root, 'novel.fb2');
    await exportTo(app, savePath, fb2);
    execFileSync('xmllint', ['--noout', fb2]);
    const book = fs.readFileSync(fb2, 'utf8');
    assert.ok(book.includes('العودة'));
    assert.ok(!book.includes('الفقرة 1'), 'no paragraph headings without add-ons');

    // One chapter, with its critiques, as TXT.
    await click(app, '[data-scope=chapter]');
    await waitFor(app, "return document.querySelector('.chapter-choice .field') !== null");
    assert.equal(await script(app, "return document.querySelector('.export-page .export').disabled"), true);
    await click(app, '.chapter-choice .field');
    await clickText(app, '.chapter-choice .row', '2 — العودة');
    await click(app, '[data-group=critique] input');
    await click(app, '[data-format=txt] input');
    const chapter = path.join(root, 'chapter.txt');
    await exportTo(app, savePath, chapter);
    const chapterText = fs.readFileSync(chapter, 'utf8');
    assert.ok(chapterText.includes('الفصل 2: العودة'));
    assert.ok(!chapterText.includes('الرحيل'), 'only the chosen chapter');

    await click(app, '.chapter-choice .field');
    await clickText(app, '.chapter-choice .row', '1 — الرحيل');
    await exportTo(app, savePath, chapter);
    const firstChapter = fs.readFileSync(chapter, 'utf8');
    assert.ok(firstChapter.includes('================= نقد الفصل 1: الرحيل ================='));
    assert.ok(firstChapter.includes('• تماسك جيد'));
    assert.ok(!firstChapter.includes('نقد الرواية'), 'no novel critiques in a chapter');
    assert.equal(first.title, 'الرحيل');

    // A conversation: the add-ons go, EPUB and FB2 are not offered.
    await click(app, '[data-scope=chat]');
    await waitFor(app, "return document.querySelector('.export-page .query') !== null");
    assert.equal(await script(app, "return document.querySelector('[data-format=epub]')"), null);
    await click(app, '.export-page .query');
    await waitFor(app, "return document.querySelectorAll('.export-page [data-conversation-id]').length === 1");
    await click(app, '.export-page [data-conversation-id] input');
    await click(app, '[data-format=docx] input');
    await app.screenshot('export-conversation');
    const talk = path.join(root, 'chat.docx');
    await exportTo(app, savePath, talk);
    const talkText = docxText(talk);
    for (const piece of ['محادثة: أسئلة عن سالم', 'مستخدم', 'من هو سالم؟', 'مساعد', 'قرب البحر.']) assert.ok(talkText.includes(piece), piece);
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// About 1.6 MB of text: an answer of two pieces and a call of several.
const LONG_COUNT = 4000;
const LONG_TEXT = 'نص الفقرة في رواية طويلة تمتد على صفحات كثيرة حتى تملأ أكثر من قطعة واحدة من قطع الجسر بين الصفحة والنافذة.';

// Runs `body` with the export page of a long novel open; the save dialog answers `savePath`.
async function withLongNovel(body) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varno-e2e-export-'));
  const savePath = path.join(root, 'novel.txt');
  const app = await startApp({ env: { VARNO_TEST_SAVE_PATH: savePath } });
  try {
    await app.waitUntilShown();
    const long = await importLongChapter(app, { language: 'ar', text: LONG_TEXT, count: LONG_COUNT });
    await openExportPage(app, long.title);
    await body(app, root, savePath);
  } finally {
    await app.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// Every paragraph of the long novel in the written file, in order.
function assertLongNovelWhole(file) {
  const numbers = fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.endsWith(LONG_TEXT))
    .map((line) => Number(line.slice(0, line.indexOf('.'))));
  assert.deepEqual(numbers, Array.from({ length: LONG_COUNT }, (_, i) => i + 1));
}

test('export: a novel of a few megabytes crosses in pieces, read, composed and written whole and in order', async () => {
  await withLongNovel(async (app, root, savePath) => {
    const copy = path.join(root, 'copy.txt');
    await exportTo(app, savePath, copy);
    assertLongNovelWhole(copy);
  });
});

test('export: closing the window while the document is posted in pieces still writes it whole', async () => {
  await withLongNovel(async (app, root, savePath) => {
    // The window is asked to close as the writer's first piece is posted, the rest still to come.
    await script(app, `window.addEventListener('message', function closeOnFirstPiece(event) {
      if (event.source !== window || event.data?.varno !== 'piece' || !event.data.text.startsWith('{"cmd":"save_txt_file"')) return;
      window.removeEventListener('message', closeOnFirstPiece);
      window.postMessage({ varno: 'call', id: 9e9, text: JSON.stringify({ cmd: 'automation:close', args: {} }) }, '/');
    });`);
    await click(app, '.export-page .export');
    assert.equal(await app.waitForExit(30000), true, 'the window closed');
    assertLongNovelWhole(savePath);
  });
});

test('export: a dismissed save dialog shows the cancelled result and writes nothing', async () => {
  const app = await startApp({ env: { VARNO_TEST_SAVE_PATH: 'cancel' } });
  try {
    await app.waitUntilShown();
    const novel = await call(app, 'create_novel', { title: 'رواية قصيرة', language: 'ar' });
    const chapter = await call(app, 'create_chapter', { novelId: novel.id, chapterNumber: 1, title: 'وحيد' });
    await call(app, 'create_paragraph', { chapterId: chapter.id, paragraphNumber: 1, text: 'نص قصير.' });
    await openExportPage(app, 'رواية قصيرة');
    await click(app, '.export-page .export');
    await waitFor(app, "return document.querySelector('.export-page .result')?.dataset.result === 'cancelled'");
    assert.equal(await script(app, "return document.querySelector('.export-page .result').textContent.trim()"), '✗ ألغي التصدير');
    await app.screenshot('export-cancelled');
  } finally {
    await app.stop();
  }
});
