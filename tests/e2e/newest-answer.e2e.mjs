// Two novels opened in quick succession, in Arabic and in English: a novel of 6,000 chapters, whose
// chapter list takes the backend far longer, then a novel of two. The big novel's answer arrives
// last (the test checks that it did); header, chapter list and the chapter opened all belong to
// the novel clicked last, also after that late answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reloadWith, script, waitFor } from './flows.mjs';
import { startApp } from './harness.mjs';

const BIG_CHAPTERS = 6000;

function novelText(title, chapters, paragraph) {
  let text = `###NOVEL\n${title}\n`;
  for (let i = 1; i <= chapters; i++) text += `###CHAPTER\n${paragraph} ${i}\n###PARAG\n${paragraph} ${i}.\n`;
  return text;
}

async function importNovel(app, title, chapters, paragraph, language) {
  const answer = await app.invoke('import_novel', { content: novelText(title, chapters, paragraph), novelType: 'import', language });
  assert.ok(answer.ok && answer.value.success, JSON.stringify(answer));
  return answer.value.data.novel_id;
}

// Notes, in the page, the order in which the answers to "get_chapters" come back, by novel.
const recordChapterAnswers = (app) =>
  script(
    app,
    `window.__chapterAnswers = [];
     const asked = new Map();
     window.addEventListener('message', (event) => {
       const data = event.data;
       if (!data || event.source !== window) return;
       if (data.varno === 'call') {
         const call = JSON.parse(data.text);
         if (call.cmd === 'get_chapters') asked.set(data.id, call.args.novelId);
       } else if (data.varno === 'reply' && asked.has(data.id)) {
         window.__chapterAnswers.push(asked.get(data.id));
       }
     }, true);`,
  );

const shown = (app) =>
  script(
    app,
    `return {
       header: document.querySelector('.header .novel-title')?.getAttribute('title'),
       chapters: [...document.querySelectorAll('.chapter-list [data-chapter-id] .title-text')].map((e) => e.textContent),
     }`,
  );

const cases = [
  { lang: 'ar', big: 'الرواية الطويلة', small: 'الرواية القصيرة', bigWord: 'فصل طويل', smallWord: 'فصل قصير' },
  { lang: 'en', big: 'The Long Novel', small: 'The Short Novel', bigWord: 'Long chapter', smallWord: 'Short chapter' },
];

test('the novel clicked last owns the header, the chapter list and the chapter opened, in Arabic and English', async () => {
  const app = await startApp();
  try {
    await app.waitUntilShown();
    const ids = {};
    for (const { lang, big, small, bigWord, smallWord } of cases) {
      ids[lang] = {
        big: await importNovel(app, big, BIG_CHAPTERS, bigWord, lang),
        small: await importNovel(app, small, 2, smallWord, lang),
      };
    }

    for (const { lang, big, small, smallWord } of cases) {
      const { big: bigId, small: smallId } = ids[lang];
      await reloadWith(app, { lang, terms_agreed: 'true' });
      await recordChapterAnswers(app);
      await script(
        app,
        `document.querySelector('.sidebar [data-novel-id="${bigId}"] .title').click();
         document.querySelector('.sidebar [data-novel-id="${smallId}"] .title').click();`,
      );
      await waitFor(app, `return window.__chapterAnswers.length === 2`, 60000);
      assert.deepEqual(await script(app, 'return window.__chapterAnswers'), [smallId, bigId], 'the big novel answers last');
      await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
      assert.deepEqual(await shown(app), { header: small, chapters: [`${smallWord} 1`, `${smallWord} 2`] }, lang);
      await app.screenshot(`newest-answer-${lang}`);

      await script(app, "document.querySelector('.chapter-list [data-chapter-id]').click()");
      await waitFor(app, "return document.querySelector('.paragraph-input') !== null");
      const editor = await script(
        app,
        `return {
           novel: document.querySelector('.editor .crumb .author-text')?.textContent,
           chapter: document.querySelector('.editor h2')?.textContent,
           paragraphs: [...document.querySelectorAll('[data-paragraph-id] .text')].map((e) => e.textContent),
         }`,
      );
      assert.deepEqual(editor, { novel: small, chapter: `${smallWord} 1`, paragraphs: [`${smallWord} 1.`] }, lang);
      assert.equal(await script(app, 'return document.querySelector(".header .novel-title").getAttribute("title")'), small);
    }
  } finally {
    await app.stop();
  }
});
