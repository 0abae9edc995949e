// Writing in the application on the real executable, in Arabic (right to left): novel, two
// chapters, a chapter drag, paragraphs, deletion renumbering, two edits, restoring a version,
// the kept place in a long chapter after the edit page, a restart.
import { test } from 'node:test';

import { writeNovel } from './writing-flow.mjs';

test('write a novel in Arabic and find it again after a restart', async () => {
  await writeNovel({
    lang: 'ar',
    dir: 'rtl',
    words: { agree: 'تم', newChapter: 'فصل جديد', paragraph: 'فقرة', edit: 'تعديل', save: 'حفظ', cancel: 'إلغاء', versions: 'النسخ السابقة', toDark: 'وضع الليل' },
    text: {
      novel: 'ليالي المدينة',
      chapters: ['الفصل الأول', 'الفصل الثاني'],
      paragraphs: ['الفقرة الأولى من الحكاية.', 'الفقرة الثانية <b>ليست</b> وسماً.', 'الفقرة الثالثة.'],
      edits: ['الفقرة الأولى بعد التعديل.', 'الفقرة الأولى بعد التعديل الثاني.'],
    },
    shot: (app, name) => app.screenshot(`writing-ar-${name}`),
  });
});
