import { describe, expect, it } from 'vitest';
import type { ChapterPacing, Novel } from '$lib/api';
import { ar, en, type TextKey } from '$lib/i18n/dictionary';
import { traceSummary } from './measures';
import { opinionEnabled, traceOpinion } from './opinion';

const novel = { id: 4, title: 'Harbour Tales' } as Novel;
const pacing: ChapterPacing[] = [{ chapter_id: 11, chapter_number: 1, title: 'One', avg: 3, paragraphs: [{ para_number: 1, avg_sentence_len: 3 }] }];

describe('traceOpinion', () => {
  it('asks about the summary of the tab on show and saves under its name', () => {
    const t = (key: TextKey) => ar[key] as string;
    const stats = traceSummary('pacing', { pacing }, t);
    expect(stats).toBe('متوسط طول الجملة لكل فصل:\n1- One: 3 (خاطف)');
    expect(traceOpinion('pacing', stats, novel, 'ar', t)).toEqual({
      request: { action: 'trace_opinion', stats, novel_id: 4, novel_name: 'Harbour Tales', indicator: 'pacing', lang: 'ar' },
      title: 'trace_tabPacing',
      save: { novelId: 4, chapterId: null, paragraphId: null, ctype: 'trace_critique', label: 'الإيقاع' },
    });
    const english = traceOpinion('style', 'x', novel, 'en', (key) => en[key] as string);
    expect([english.request.indicator, english.request.lang, english.save?.label]).toEqual(['style', 'en', 'Styles']);
  });

  it('is offered only with a model ready, fresh rows, no refresh running and a summary', () => {
    const ready = { modelReady: true, stale: false, refreshing: false, stats: 'summary' };
    expect(opinionEnabled(ready)).toBe(true);
    for (const change of [{ modelReady: false }, { stale: true }, { refreshing: true }, { stats: '' }]) {
      expect(opinionEnabled({ ...ready, ...change }), JSON.stringify(change)).toBe(false);
    }
  });
});
