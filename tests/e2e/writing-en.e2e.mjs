// The same writing run with the English interface, left to right.
import { test } from 'node:test';

import { writeNovel } from './writing-flow.mjs';

test('write a novel in English and find it again after a restart', async () => {
  await writeNovel({
    lang: 'en',
    dir: 'ltr',
    words: { agree: 'ok', newChapter: 'New chapter', paragraph: 'Paragraph', edit: 'Edit', save: 'Save', cancel: 'Cancel', versions: 'Versions', toDark: 'وضع الليل' },
    text: {
      novel: 'City Nights',
      chapters: ['The first chapter', 'The second chapter'],
      paragraphs: ['The first paragraph of the tale.', 'The second one is <b>not</b> markup.', 'The third paragraph.'],
      edits: ['The first paragraph, edited.', 'The first paragraph, edited twice.'],
    },
    shot: (app, name) => app.screenshot(`writing-en-${name}`),
  });
});
