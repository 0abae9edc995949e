// The assistant's result panel in the Arabic interface, right to left, and in the English one, left
// to right; both in one application.
import { after, before, test } from 'node:test';

import { assistantFlow } from './assistant-flow.mjs';
import { startModelApp } from './flows.mjs';

let app;
before(async () => {
  app = await startModelApp();
});
after(() => app?.stop());

test('the assistant suggests, rephrases and notes in Arabic; cancel and regenerate', async () => {
  await assistantFlow(app, {
    lang: 'ar',
    dir: 'rtl',
    words: {
      novel: 'ليالي المدينة',
      chapter: 'فصل',
      entryTitle: 'سلمى',
      entrySection: 'شخصيات',
      entryContent: 'بطلة الرواية، طبيبة شابة تعود إلى مدينتها',
      paragraphs: ["عادت سلمى إلى المدينة في الخريف.", "كانت الشوارع أضيق مما تذكر."],
      suggestFirstChapter: 'اقترح بداية الفصل',
      suggestFirstChapterTitle: 'اقتراح الفقرة الأولى من الفصل',
      suggestNext: 'اقترح فقرة جديدة',
      rephrase: 'إعادة الصياغة',
      updateParagraph: 'تحديث الفقرة',
      critique: 'ملاحظات نقدية',
      cancelled: 'تم الإلغاء',
      close: 'إغلاق',
      saved: 'تم الحفظ',
    },
    shot: (app, name) => app.screenshot(`assistant-ar-${name}`),
  });
});

test('the assistant suggests, rephrases and notes in English; cancel and regenerate', async () => {
  await assistantFlow(app, {
    lang: 'en',
    dir: 'ltr',
    words: {
      novel: 'City Nights',
      chapter: 'Chapter',
      entryTitle: 'Salma',
      entrySection: 'Characters',
      entryContent: 'The heroine, a young doctor who returns to her city',
      paragraphs: ["Salma came back to the city in autumn.", "The streets were narrower than she remembered."],
      suggestFirstChapter: 'Suggest chapter opening',
      suggestFirstChapterTitle: 'Suggest First Paragraph of Chapter',
      suggestNext: 'Suggest new paragraph',
      rephrase: 'Rephrase',
      updateParagraph: 'Update paragraph',
      critique: 'Critical Notes',
      cancelled: 'Generation cancelled',
      close: 'Close',
      saved: 'Saved',
    },
    shot: (app, name) => app.screenshot(`assistant-en-${name}`),
  });
});
