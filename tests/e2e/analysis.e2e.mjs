// The trace and repetition pages in the real window on a small novel whose measures are known:
// bands and colours, tooltip and detail panel, repetition → results → edit → back with the
// stale marks and their refresh; then the same pages in Arabic, right to left.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { markedTexts, reloadWith } from './flows.mjs';
import { startApp } from './harness.mjs';
import { clickText, script, type, waitFor as waitUntil } from './writing-flow.mjs';

// A wait that names what it waited for when it times out.
const waitFor = (app, code, timeout) =>
  waitUntil(app, code, timeout).catch(async (error) => {
    await app.screenshot('analysis-timeout').catch(() => {});
    throw new Error(`${error.message}: ${code}`);
  });

const texts = (app, selector) => script(app, `return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, selector);
const text = (app, selector) => script(app, `return document.querySelector(arguments[0])?.textContent.trim() ?? null`, selector);
const colours = (app, chapterId) =>
  script(
    app,
    `return [...document.querySelectorAll('[data-chapter="' + arguments[0] + '"] .bar')].map((bar) => getComputedStyle(bar).backgroundColor)`,
    chapterId,
  );
const heights = (app, chapterId) =>
  script(app, `return [...document.querySelectorAll('[data-chapter="' + arguments[0] + '"] .bar')].map((bar) => bar.offsetHeight)`, chapterId);

const ORANGE = 'rgb(249, 115, 22)';
const YELLOW = 'rgb(234, 179, 8)';
const SAND = 'rgb(212, 184, 150)';
const PURPLE = 'rgb(168, 85, 247)';
const GREY = 'rgb(107, 114, 128)';
const RED = 'rgb(185, 28, 28)'; // --bg-badge-danger: a stale refresh button

// Chapter 1: sentences of 6 words (pacing 6, 5 distinct of 18 words), then 2 words, then one
// sentence of 20 distinct words. Chapter 2: one sentence of 9 words.
const LONG = 'Morning light rolled slowly over quiet harbour roofs while distant bells counted every sleepy boat drifting home beneath grey gulls';
const CHAPTERS = [
  { title: 'Harbour', paragraphs: ['The cat sat on the mat. The cat sat on the mat. The cat sat on the mat.', 'Rain fell.', LONG] },
  { title: 'Hills', paragraphs: ['The cat sat on the mat near the hill.'] },
];
// The Arabic novel: sentences of 3 words (pacing 3), then 5 words with two vowel marks (5.2).
const ARABIC_CHAPTERS = [{ title: 'الميناء', paragraphs: ['قال الرجل كلمته. قال الرجل كلمته. قال الرجل كلمته.', 'قالَ الرجلُ كلمته الأخيرة ومضى'] }];

// A novel through the backend; answers the ids of its chapters.
async function createNovel(app, title, language, chapters) {
  const novel = await invokeData(app, 'create_novel', { title, language });
  const ids = [];
  for (const [index, chapter] of chapters.entries()) {
    const created = await invokeData(app, 'create_chapter', { novelId: novel.id, chapterNumber: index + 1, title: chapter.title });
    ids.push(created.id);
    for (const [number, paragraph] of chapter.paragraphs.entries()) {
      await invokeData(app, 'create_paragraph', { chapterId: created.id, paragraphNumber: number + 1, text: paragraph });
    }
  }
  return ids;
}

async function invokeData(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  assert.ok(answer.ok && answer.value.success, `${cmd}: ${JSON.stringify(answer)}`);
  return answer.value.data;
}

async function openNovel(app, title) {
  await clickText(app, '.sidebar [data-novel-id] .title', title);
  await waitFor(app, "return document.querySelector('.chapter-list') !== null");
}

// The drawer slides in for 280 ms.
const settled = () => new Promise((resolve) => setTimeout(resolve, 400));

const openTab = async (app, label, ready) => {
  await clickText(app, '.header .tab-link', label);
  await waitFor(app, ready);
};

test('trace bands and repetition results on a known novel, in English and in Arabic', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    const [first, second] = await createNovel(app, 'Harbour Tales', 'en', CHAPTERS);
    const [harbour] = await createNovel(app, 'حكايات الميناء', 'ar', ARABIC_CHAPTERS);
    await reloadWith(app, { lang: 'en', terms_agreed: 'true' }, { wait: waitFor });
    await openNovel(app, 'Harbour Tales');

    // Trace: the styles tab first, then pacing with its bands.
    await openTab(app, 'Trace', "return document.querySelectorAll('.trace .card').length === 2");
    assert.deepEqual(await texts(app, '.trace .page-bar .tab'), ['Styles', 'Pacing', 'Diversity', 'Concentration', 'Deviation']);
    assert.equal(await script(app, "return document.querySelector('.trace .tab.active').dataset.tab"), 'style');

    await clickText(app, '.trace .tab', 'Pacing');
    await waitFor(app, `return document.querySelectorAll('[data-chapter="${first}"] .bar').length === 3`);
    assert.deepEqual(await colours(app, first), [YELLOW, ORANGE, PURPLE]);
    assert.deepEqual(await heights(app, first), [22, 7, 72]); // 6, 2 and 20 against the longest, 20
    assert.deepEqual(await colours(app, second), [SAND]);
    assert.equal(await text(app, `[data-chapter="${first}"] .summary`), 'Avg sentence length: 9.3 words');
    assert.deepEqual(await texts(app, '.trace .legend .entry'), ['Rapid ≤4', 'Fast 4–8', 'Mid 8–12', 'Slow 12–18', 'Heavy >18']);
    assert.match(await text(app, '.trace .explain'), /^Pacing = average sentence length/);

    // The tooltip follows the pointer: 14 px after it, its bottom 8 px above it.
    const bar = await app.driver.findElement({ css: `[data-chapter="${first}"] .slot[data-para="3"]` });
    await app.driver.actions({ async: true }).move({ origin: bar }).perform();
    await waitFor(app, "return document.querySelector('.tooltip') !== null");
    assert.deepEqual(await texts(app, '.tooltip div'), ['Para 3', 'Heavy', '20 words']);
    const place = await script(
      app,
      `const tip = document.querySelector('.tooltip').getBoundingClientRect();
       const slot = document.querySelector('[data-chapter="${first}"] .slot[data-para="3"]').getBoundingClientRect();
       return [Math.round(tip.left - (slot.left + slot.width / 2)), Math.round((slot.top + slot.height / 2) - tip.bottom), getComputedStyle(document.querySelector('.tooltip')).borderLeftColor]`,
    );
    assert.ok(Math.abs(place[0] - 14) <= 1 && Math.abs(place[1] - 8) <= 1, `tooltip at ${place}`);
    assert.equal(place[2], PURPLE);
    await app.screenshot('analysis-trace-pacing');

    // The detail panel of chapter 1.
    await clickText(app, `[data-chapter="${first}"] .title`, 'Harbour');
    await waitFor(app, "return document.querySelectorAll('.drawer .row').length === 3");
    assert.equal(await text(app, '.drawer .title'), 'Chapter 1 — Harbour');
    assert.deepEqual(await texts(app, '.drawer .row .value'), ['6', '2', '20']);
    assert.deepEqual(await texts(app, '.drawer .row .sub'), ['Fast', 'Rapid', 'Heavy']);
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.drawer .row')).backgroundColor"), 'rgba(234, 179, 8, 0.1)');
    assert.equal(await script(app, "return document.querySelector('.drawer').classList.contains('left')"), false);
    await settled();
    await app.screenshot('analysis-trace-detail');
    await clickText(app, '.drawer .foot .btn-std', 'Close');
    await waitFor(app, "return document.querySelector('.drawer') === null");

    // Diversity: 5 distinct words of 18 is poor; the others are very rich.
    await clickText(app, '.trace .tab', 'Diversity');
    await waitFor(app, `return document.querySelectorAll('[data-chapter="${first}"] .bar').length === 3`);
    assert.deepEqual(await colours(app, first), [ORANGE, PURPLE, PURPLE]);
    // Deviation: every paragraph is under 30 words, so all bars are grey and there is no average.
    await clickText(app, '.trace .tab', 'Deviation');
    await waitFor(app, `return document.querySelector('[data-chapter="${first}"] .bar') !== null`);
    assert.deepEqual(await colours(app, first), [GREY, GREY, GREY]);
    assert.equal(await text(app, `[data-chapter="${first}"] .summary`), 'Avg. Deviation: —');
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.trace .refresh')).backgroundColor === arguments[0]", RED), false);

    // Repetition → results → edit → back.
    await openTab(app, 'Repetition', "return document.querySelectorAll('.repetition .row').length > 0");
    const phrases = await texts(app, '.repetition .row .phrase');
    assert.ok(phrases.includes('The cat sat'), phrases.join(' | '));
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.repetition .refresh')).backgroundColor === arguments[0]", RED), false);
    await clickText(app, '.repetition .row .phrase', 'The cat sat');
    await waitFor(app, "return document.querySelectorAll('.results .hit').length === 2");
    assert.equal(await text(app, '.results .page-bar .title'), 'The cat sat');
    assert.equal(await text(app, '.results .count'), '2');
    assert.deepEqual(await texts(app, '.results .hit .chapter'), ['Harbour', 'Hills']);
    // The snippets are the backend's search form of the text (lower case); the marks ignore case.
    assert.deepEqual(await markedTexts(app, '.results [data-paragraph]', 'search-match'), ['the cat sat', 'the cat sat', 'the cat sat', 'the cat sat']);
    await app.screenshot('analysis-results');

    await clickText(app, '.results .hit .chapter', 'Hills');
    await waitFor(app, "return document.querySelector('.edit-page textarea') !== null");
    assert.deepEqual(await markedTexts(app, '.edit-page .layer', 'edit-match'), ['The cat sat']);
    await type(app, '.edit-page textarea', 'The cat sat on the mat near the tall green hill.');
    await clickText(app, '.edit-page .bottom-bar .btn-std', 'Save');
    await waitFor(app, "return document.querySelectorAll('.results .hit').length === 2");
    const edited = await script(app, "return [...document.querySelectorAll('.results .hit')].find((h) => h.textContent.includes('Hills')).dataset.paragraph");
    assert.equal(await text(app, `.results [data-paragraph="${edited}"] .stale`), '● stale');
    assert.equal(await script(app, `return document.querySelector('.results [data-paragraph="${edited}"] .stale').title`), 'Edited — data not refreshed');
    assert.match(await text(app, `.results [data-paragraph="${edited}"] .text`), /tall green hill/);
    assert.equal(await script(app, "return document.querySelectorAll('.results .stale').length"), 1);

    await clickText(app, '.results .back', 'Back');
    await waitFor(app, "return document.querySelector('.repetition .refresh') !== null");
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.repetition .refresh')).backgroundColor"), RED);
    await app.screenshot('analysis-repetition-stale');
    await script(app, "document.querySelector('.repetition .refresh').click()");
    await waitFor(app, "return getComputedStyle(document.querySelector('.repetition .refresh')).backgroundColor !== arguments[0] && !document.querySelector('.repetition .refresh').disabled".replace('arguments[0]', `'${RED}'`));

    // The trace page was marked stale by the same edit; its refresh clears it.
    await openTab(app, 'Trace', "return document.querySelector('.trace .refresh') !== null");
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.trace .refresh')).backgroundColor"), RED);
    await script(app, "document.querySelector('.trace .refresh').click()");
    await waitFor(app, `return getComputedStyle(document.querySelector('.trace .refresh')).backgroundColor !== '${RED}' && document.querySelectorAll('.trace .card').length === 2`);

    // Arabic: right to left, the detail panel on the left, the results' back arrow pointing right.
    await reloadWith(app, { lang: 'ar' }, { wait: waitFor });
    await openNovel(app, 'حكايات الميناء');
    await openTab(app, 'التتبّع', "return document.querySelectorAll('.trace .card').length === 1");
    assert.equal(await script(app, "return document.querySelector('.trace').getAttribute('dir')"), 'rtl');
    assert.deepEqual(await texts(app, '.trace .page-bar .tab'), ['الأساليب', 'الإيقاع', 'التنوع', 'التمركز', 'الانحراف']);
    await clickText(app, '.trace .tab', 'الإيقاع');
    await waitFor(app, `return document.querySelectorAll('[data-chapter="${harbour}"] .bar').length === 2`);
    assert.deepEqual(await colours(app, harbour), [ORANGE, YELLOW]);
    assert.equal(await text(app, `[data-chapter="${harbour}"] .summary`), 'معدل طول الجملة: 4.1 كلمة');
    assert.deepEqual(await texts(app, '.trace .legend .entry'), ['خاطف ≤4', 'سريع 4–8', 'متوسط 8–12', 'بطيء 12–18', 'ثقيل >18']);
    const bar2 = await app.driver.findElement({ css: `[data-chapter="${harbour}"] .slot[data-para="2"]` });
    await app.driver.actions({ async: true }).move({ origin: bar2 }).perform();
    await waitFor(app, "return document.querySelector('.tooltip') !== null");
    assert.deepEqual(await texts(app, '.tooltip div'), ['فقرة 2', 'سريع', '5.2 كلمة']);
    // The start side of the tooltip is its right edge in Arabic; it still opens to the pointer's right.
    assert.equal(await script(app, "return getComputedStyle(document.querySelector('.tooltip')).borderRightColor"), YELLOW);
    await clickText(app, `[data-chapter="${harbour}"] .title`, 'الميناء');
    await waitFor(app, "return document.querySelectorAll('.drawer .row').length === 2");
    assert.equal(await text(app, '.drawer .title'), 'الفصل 1 — الميناء');
    assert.deepEqual(await texts(app, '.drawer .row .sub'), ['خاطف', 'سريع']);
    assert.equal(await script(app, "return document.querySelector('.drawer').classList.contains('left')"), true);
    assert.equal(await text(app, '.drawer .footnote'), '* يتم احتساب التشكيل ضمن طول الجملة بقيمة 0.1 لكل حركة تشكيل');
    await settled();
    await app.screenshot('analysis-trace-detail-ar');
    await clickText(app, '.drawer .foot .btn-std', 'إغلاق');
    await waitFor(app, "return document.querySelector('.drawer') === null");

    await openTab(app, 'التكرار', "return document.querySelectorAll('.repetition .row').length > 0");
    assert.deepEqual(await texts(app, '.repetition th'), ['م', 'كلمات', 'مرات التكرار', 'العبارة']);
    assert.equal(await text(app, '.repetition .row .phrase'), 'قال الرجل كلمته');
    await clickText(app, '.repetition .row .phrase', 'قال الرجل كلمته');
    await waitFor(app, "return document.querySelectorAll('.results .hit').length === 2");
    assert.equal(await text(app, '.results .back'), '→ رجوع');
    assert.equal(await script(app, "return document.querySelector('.results').getAttribute('dir')"), 'rtl');
    assert.deepEqual(await texts(app, '.results .hit .para'), ['الفقرة 1', 'الفقرة 2']);
    await app.screenshot('analysis-results-ar');

    // The edit page marks the phrase in the paragraph written with vowel marks.
    await script(app, "document.querySelectorAll('.results .hit')[1].click()");
    await waitFor(app, "return document.querySelector('.edit-page textarea') !== null");
    assert.deepEqual(await markedTexts(app, '.edit-page .layer', 'edit-match'), ['قالَ الرجلُ كلمته']);
    await clickText(app, '.edit-page .page-bar .btn-std', 'رجوع');
    await waitFor(app, "return document.querySelectorAll('.results .hit').length === 2");
    assert.equal(await script(app, "return document.querySelectorAll('.results .stale').length"), 0);
  } finally {
    await app.stop();
  }
});
