// Words that end in a mark (tanween, a final damma or kasra) are drawn on the baseline of their
// neighbours, in the real window: the same novel title, chapter title, paragraph and writing box
// are drawn once without their marks and once with them, and every word's letters must be drawn
// at the same height both times (within 1 px), in each bundled reading font and the interface's
// own face, and in the English interface with a system reading font. Read from screenshots: the
// fault is in the drawing, where the layout's rectangles do not see it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { reloadWith, script, waitFor } from './flows.mjs';
import { startApp } from './harness.mjs';
import { decodePng, inkIn, inkShifts } from './pixels.mjs';
import { type } from './writing-flow.mjs';

const MARKED = {
  novel: 'ليلةٌ طويلةٌ',
  chapter: 'عودةُ الربيعِ',
  text: 'كانت ليلةً هادئة، انتظرنا طويلاً ثوباً جديداً جداً ونموذجاً جارٍ',
};
const unmarked = (text) => text.replace(/[\u064B-\u0652]/g, '');
const PLAIN = Object.fromEntries(Object.entries(MARKED).map(([key, text]) => [key, unmarked(text)]));

// The header's novel title is a button and the chapter title a heading, both in the interface's
// face; the card and the writing box take the reading font.
const DRAWN = {
  button: '.header .novel-title',
  title: '.editor h2',
  card: '[data-paragraph-id] .text',
  'writing box': '.paragraph-input',
};

// `face` is the bundled face the paragraph's Arabic letters are drawn in.
const RUNS = [
  { name: 'default', lang: 'ar', face: 'Interface Arabic', storage: { fontFamilyAR: '', fontBold: 'false' } },
  { name: 'Amiri', lang: 'ar', face: 'Amiri', storage: { fontFamilyAR: 'Amiri', fontBold: 'false' } },
  { name: 'Noto Naskh Arabic', lang: 'ar', face: 'Noto Naskh Arabic', storage: { fontFamilyAR: 'Noto Naskh Arabic', fontBold: 'false' } },
  { name: 'Noto Naskh Arabic bold', lang: 'ar', face: 'Noto Naskh Arabic', storage: { fontFamilyAR: 'Noto Naskh Arabic', fontBold: 'true' } },
  { name: 'Noto Sans Arabic', lang: 'ar', face: 'Noto Sans Arabic', storage: { fontFamilyAR: 'Noto Sans Arabic', fontBold: 'false' } },
  { name: 'English, Georgia', lang: 'en', face: 'Interface Arabic', storage: { fontFamilyEN: 'Georgia, serif', fontBold: 'false' } },
];

// Opens the novel and its chapter, writes `text` into the writing box, and takes the picture with
// the content box of each drawn element, in device pixels.
async function draw(app, texts, name) {
  await script(
    app,
    `[...document.querySelectorAll('.sidebar [data-novel-id] .title')].find((e) => e.getAttribute('title') === arguments[0]).click()`,
    texts.novel,
  );
  await waitFor(app, `return document.querySelector('[data-chapter-id] .title-text')?.textContent === ${JSON.stringify(texts.chapter)}`);
  await script(app, "document.querySelector('[data-chapter-id]').click()");
  await waitFor(app, `return document.querySelector('[data-paragraph-id] .text')?.textContent === ${JSON.stringify(texts.text)} && document.querySelector('.paragraph-input') !== null`);
  await type(app, '.paragraph-input', texts.text);
  // No caret and no focus mark in the picture.
  await script(app, 'document.activeElement?.blur()');
  // A face is fetched when text first needs it; until then the text is drawn in another one.
  const faces = await app.driver.executeAsyncScript(
    `const done = arguments[0];
     document.fonts.ready.then(() => done([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/["']/g, '') + ' ' + f.weight)));`,
  );
  const file = await app.screenshot(`baseline-${name}`);
  const image = decodePng(fs.readFileSync(file));
  const boxes = await script(
    app,
    `const scale = arguments[1] / innerWidth;
     return Object.fromEntries(Object.entries(arguments[0]).map(([key, selector]) => {
       const element = document.querySelector(selector);
       const rect = element.getBoundingClientRect();
       const style = getComputedStyle(element);
       const inset = (side) => parseFloat(style['border' + side + 'Width']) + parseFloat(style['padding' + side]);
       const left = rect.left + inset('Left'), top = rect.top + inset('Top');
       const width = rect.right - inset('Right') - left, height = rect.bottom - inset('Bottom') - top;
       return [key, { x: Math.round(left * scale), y: Math.round(top * scale), width: Math.round(width * scale), height: Math.round(height * scale) }];
     }));`,
    DRAWN,
    image.width,
  );
  // An unsaved text would hold the next navigation at the leave dialog.
  await type(app, '.paragraph-input', '');
  return { image, boxes, faces };
}

test('words ending in a mark sit on the baseline of their neighbours', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    // Each interface lists the novels of its language: the same Arabic novels in both.
    for (const [language, texts] of [['ar', PLAIN], ['ar', MARKED], ['en', PLAIN], ['en', MARKED]]) {
      const novel = await app.invoke('create_novel', { title: texts.novel, language });
      assert.ok(novel.ok && novel.value.success, JSON.stringify(novel));
      const chapter = await app.invoke('create_chapter', { novelId: novel.value.data.id, chapterNumber: 1, title: texts.chapter });
      assert.ok(chapter.ok && chapter.value.success, JSON.stringify(chapter));
      const paragraph = await app.invoke('create_paragraph', { chapterId: chapter.value.data.id, paragraphNumber: 1, text: texts.text });
      assert.ok(paragraph.ok && paragraph.value.success, JSON.stringify(paragraph));
    }

    const off = [];
    for (const run of RUNS) {
      await reloadWith(app, { lang: run.lang, terms_agreed: 'true', ...run.storage });
      const slug = run.name.replace(/\W+/g, '-').toLowerCase();
      const plain = await draw(app, PLAIN, `${slug}-plain`);
      const marked = await draw(app, MARKED, `${slug}-marked`);
      const weight = run.storage.fontBold === 'true' ? '700' : '400';
      assert.ok(marked.faces.some((face) => face.startsWith(`${run.face} ${weight}`)), `${run.name}: ${run.face} ${weight} is not loaded (${marked.faces.join(', ')})`);
      for (const element of Object.keys(DRAWN)) {
        // The marks are drawn: a check that found every word in place because none had a mark
        // would prove nothing.
        const ink = [inkIn(plain.image, plain.boxes[element]), inkIn(marked.image, marked.boxes[element])];
        assert.ok(ink[1] > ink[0] * 1.002, `${run.name}, ${element}: no marks drawn (ink ${ink.join(' and ')})`);
        const shifts = inkShifts(plain.image, plain.boxes[element], marked.image, marked.boxes[element]);
        // The stretches of ink found: at least one per word of the shortest text, so that the
        // check cannot pass on an empty or hidden element.
        assert.ok(shifts.length >= 2, `${run.name}, ${element}: ${shifts.length} stretches of ink`);
        const moved = shifts.filter(({ shift }) => Math.abs(shift) > 1);
        if (moved.length > 0) off.push(`${run.name}, ${element}: ${moved.map(({ from, to, shift }) => `columns ${from}-${to} by ${shift} px`).join(', ')}`);
      }
    }
    assert.deepEqual(off, [], `letters drawn off the baseline:\n${off.join('\n')}`);
  } finally {
    await app.stop();
  }
});
