// The assistant's result panel in the Arabic interface, right to left.
import { test } from 'node:test';

import { assistantFlow } from './assistant-flow.mjs';

test('the assistant suggests, rephrases and notes in Arabic; cancel and regenerate', async () => {
  await assistantFlow({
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
