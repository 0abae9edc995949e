// The assistant's result panel in the English interface, left to right.
import { test } from 'node:test';

import { assistantFlow } from './assistant-flow.mjs';

test('the assistant suggests, rephrases and notes in English; cancel and regenerate', async () => {
  await assistantFlow({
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
