import { describe, expect, it } from 'vitest';
import type { ExportNovel } from '$lib/api';
import { noAddOns } from './compose';
import { composeMessages, type ComposeJob, type FromComposer, textPieces } from './composeJob';

const tree: ExportNovel = {
  novel_id: 7,
  novel_title: 'الرحلة',
  chapters: [{ id: 20, number: 3, title: 'البداية', paragraphs: [{ id: 101, number: 1, text: 'نص 😀' }], critiques: [], para_critiques: [] }],
  novel_critiques: [],
};
const job = (over: Partial<ComposeJob> = {}): ComposeJob => ({
  novelId: 7,
  chapterId: null,
  addOns: noAddOns(),
  versions: null,
  knowledge: null,
  style: null,
  pacing: null,
  language: null,
  analysis: null,
  format: 'txt',
  lang: 'ar',
  now: new Date(2026, 2, 4, 5, 6, 7).getTime(),
  ...over,
});
const answer = (text: string) => JSON.stringify({ success: true, data: tree, error: null }).replace('نص 😀', text);
const joined = (messages: FromComposer[]) => messages.flatMap((m) => ('piece' in m ? [m.piece] : [])).join('');

describe('the export composed in pieces', () => {
  it('cuts a text into pieces that join back, never between the halves of a pair', () => {
    const text = 'ab😀cd😀😀e';
    for (const size of [1, 2, 3, 4, 100]) {
      const pieces = textPieces(text, Math.max(size, 2));
      expect(pieces.join('')).toBe(text);
      for (const piece of pieces) expect(piece.length === 0 || (piece.charCodeAt(0) & 0xfc00) !== 0xdc00).toBe(true);
    }
  });

  it("writes the writer's arguments in pieces that end with success", () => {
    const long = 'كلمة '.repeat(300000);
    const messages = composeMessages(job(), answer(long));
    expect(messages.length).toBeGreaterThan(3);
    expect(messages.at(-1)).toEqual({ ok: true });
    const args = JSON.parse(joined(messages));
    expect(args.filename).toBe('N7_20260304050607.txt');
    expect(args.content).toContain(long);
    const docx = JSON.parse(joined(composeMessages(job({ format: 'docx', chapterId: 20 }), answer('نص'))));
    expect(docx).toMatchObject({ filename: 'N7_CH3_20260304050607.docx', lang: 'ar' });
    expect(JSON.parse(docx.content)).toContainEqual({ t: 'p', v: 'نص' });
  });

  it('fails without pieces when the tree failed or lacks the chapter', () => {
    expect(composeMessages(job(), JSON.stringify({ success: false, data: null, error: 'x' }))).toEqual([{ ok: false, error: 'no export tree for novel 7' }]);
    const [missing] = composeMessages(job({ chapterId: 99 }), answer('نص'));
    expect(missing).toMatchObject({ ok: false });
  });
});
