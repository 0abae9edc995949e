import { describe, expect, it } from 'vitest';
import type { ChapterPacing, ChapterParagraphsLanguage, ChapterStyle, ParagraphLanguage } from '$lib/api';
import { ar, en } from '$lib/i18n/dictionary';
import type { CountKey, TextKey } from '$lib/i18n/dictionary';
import { countText } from '$lib/i18n/count';
import {
  averageBand,
  averageText,
  bandOf,
  chapterPeak,
  detailCells,
  detailCopyText,
  languageChapters,
  pacingChapters,
  SHORT_COLOUR,
  tooltipLines,
  traceSummary,
  type Measure,
} from './measures';

const tEn = (key: TextKey) => en[key] as string;
const tAr = (key: TextKey) => ar[key] as string;
const countEn = (key: CountKey, n: number) => countText('en', (category) => tEn(`${key}_${category}`), n);
const countAr = (key: CountKey, n: number) => countText('ar', (category) => tAr(`${key}_${category}`), n);

describe('bandOf', () => {
  it('puts each value in the first band whose bound it does not exceed', () => {
    const cases: [Measure, number, string, string][] = [
      ['pacing', 0, 'Rapid', '#f97316'],
      ['pacing', 4, 'Rapid', '#f97316'],
      ['pacing', 4.01, 'Fast', '#eab308'],
      ['pacing', 8, 'Fast', '#eab308'],
      ['pacing', 12, 'Mid', '#d4b896'],
      ['pacing', 18, 'Slow', '#38bdf8'],
      ['pacing', 18.01, 'Heavy', '#a855f7'],
      ['diversity', 0.4, 'Poor', '#f97316'],
      ['diversity', 0.41, 'Limited', '#eab308'],
      ['diversity', 0.8, 'Moderate', '#92400e'],
      ['diversity', 0.9, 'Rich', '#38bdf8'], // the legend reads "≥90%" for the next band
      ['diversity', 0.901, 'Very Rich', '#a855f7'],
      ['concentration', 0, 'Very Diffuse', '#f97316'],
      ['concentration', 0.25, 'Very Diffuse', '#f97316'],
      ['concentration', 0.5, 'Diffuse', '#eab308'],
      ['concentration', 0.85, 'Focal', '#38bdf8'],
      ['concentration', 1, 'Very Focal', '#a855f7'],
      ['deviation', 10, 'Very Natural', '#a855f7'],
      ['deviation', 30, 'Natural', '#38bdf8'],
      ['deviation', 50, 'Notable', '#92400e'],
      ['deviation', 70, 'Poor', '#eab308'],
      ['deviation', 70.1, 'Very Poor', '#f97316'],
    ];
    for (const [measure, value, label, colour] of cases) {
      const band = bandOf(measure, value);
      expect([tEn(band.label), band.colour], `${measure} ${value}`).toEqual([label, colour]);
    }
  });
});

// A novel of two chapters whose measures are known; chapter 2 has only short paragraphs.
const para = (para_number: number, fields: Partial<ParagraphLanguage>): ParagraphLanguage => ({
  para_number,
  word_count: 40,
  mattr: 0.7,
  tfidf_score: 0.1,
  tfidf_word: '',
  tfidf_short: false,
  zipf_score: 20,
  too_short: false,
  ...fields,
});

const paraLang: ChapterParagraphsLanguage[] = [
  {
    chapter_id: 11,
    chapter_number: 1,
    title: 'The Sea',
    paragraphs: [
      para(1, { mattr: 0.95, tfidf_score: 0.2, tfidf_word: 'sea', zipf_score: 5 }),
      para(2, { mattr: 0.35, tfidf_score: 0.05, tfidf_word: 'salt', zipf_score: 75.4 }),
      para(3, { word_count: 8, mattr: 1, tfidf_score: 0.9, tfidf_short: true, zipf_score: 0, too_short: true }),
    ],
  },
  {
    chapter_id: 12,
    chapter_number: 2,
    title: 'الفصل 2',
    paragraphs: [para(1, { word_count: 5, mattr: 0.6, tfidf_score: 0, tfidf_short: true, zipf_score: 0, too_short: true })],
  },
];

const pacing: ChapterPacing[] = [
  { chapter_id: 11, chapter_number: 1, title: 'The Sea', avg: 11, paragraphs: [{ para_number: 1, avg_sentence_len: 4 }, { para_number: 2, avg_sentence_len: 20 }] },
  { chapter_id: 12, chapter_number: 2, title: 'الفصل 2', avg: 7.5, paragraphs: [{ para_number: 1, avg_sentence_len: 7.5 }] },
];

const style: ChapterStyle[] = [
  { chapter_id: 11, chapter_number: 1, title: 'The Sea', mutakallim: 60, ghaib: 30, mukhatab: 10, total_markers: 20, paragraphs: [] },
];

describe('chapter measures', () => {
  it('draws pacing bars against the longest paragraph of the novel', () => {
    const [first, second] = pacingChapters(pacing);
    expect(first.points.map((p) => [p.height, p.colour, tEn(p.label)])).toEqual([
      [14, '#f97316', 'Rapid'], // 4 / 20 × 72 = 14.4
      [72, '#a855f7', 'Heavy'],
    ]);
    expect(second.points[0].height).toBe(27); // 7.5 / 20 × 72 = 27
    expect(pacingChapters([{ ...pacing[1], paragraphs: [{ para_number: 1, avg_sentence_len: 0 }] }])[0].points[0].height).toBe(4);
  });

  it('bands diversity, concentration against the chapter peak, and deviation; short paragraphs are grey', () => {
    const diversity = languageChapters('diversity', paraLang);
    expect(diversity[0].points.map((p) => [p.height, tEn(p.label)])).toEqual([
      [68, 'Very Rich'],
      [25, 'Poor'],
      [72, 'Very Rich'],
    ]);
    expect(averageText('diversity', diversity[0].average)).toBe('77%'); // (0.95 + 0.35 + 1) / 3

    // The short paragraph's 0.9 does not count in the peak of 0.2.
    expect(chapterPeak(paraLang[0])).toBe(0.2);
    const concentration = languageChapters('concentration', paraLang);
    expect(concentration[0].points.map((p) => [p.height, p.colour, tEn(p.label)])).toEqual([
      [72, '#a855f7', 'Very Focal'],
      [18, '#f97316', 'Very Diffuse'],
      [4, SHORT_COLOUR, 'Short paragraph (< 10 words)'],
    ]);
    expect(averageText('concentration', concentration[0].average)).toBe('63%'); // (1 + 0.25) / 2

    const deviation = languageChapters('deviation', paraLang);
    expect(deviation[0].points.map((p) => [p.height, p.colour, tEn(p.label)])).toEqual([
      [4, '#a855f7', 'Very Natural'],
      [54, '#f97316', 'Very Poor'],
      [8, SHORT_COLOUR, 'Short paragraph (< 30 words)'],
    ]);
    expect(averageText('deviation', deviation[0].average)).toBe('40%'); // (5 + 75.4) / 2 = 40.2

    // A chapter of short paragraphs only has no average and grey bars.
    expect(deviation[1].average).toBeNull();
    expect(averageText('deviation', deviation[1].average)).toBe('—');
    expect(concentration[1].points[0].colour).toBe(SHORT_COLOUR);
  });

  it('gives a chapter whose scores are all 0 the peak 0.001 and only "Very Diffuse" paragraphs', () => {
    const row: ChapterParagraphsLanguage = { ...paraLang[0], paragraphs: [para(1, { tfidf_score: 0 }), para(2, { tfidf_score: 0 })] };
    expect(chapterPeak(row)).toBe(0.001);
    const [chapter] = languageChapters('concentration', [row]);
    expect(chapter.points.map((p) => [p.value, p.height, tEn(p.label)])).toEqual([
      [0, 4, 'Very Diffuse'],
      [0, 4, 'Very Diffuse'],
    ]);
  });

  it('bands an average as it is written', () => {
    // 0.404 is written 40% and so is "Poor", as the legend's "≤40%" says.
    expect(tEn(averageBand('diversity', 0.404)!.label)).toBe('Poor');
    expect(averageBand('deviation', null)).toBeNull();
  });
});

describe('detail and tooltip', () => {
  const concentration = languageChapters('concentration', paraLang)[0];

  it('writes each paragraph as value and sub-text and copies them under the metric and chapter', () => {
    expect(concentration.points.map((p) => detailCells('concentration', p, tEn))).toEqual([
      { value: '100%', sub: 'Very Focal · sea' },
      { value: '25%', sub: 'Very Diffuse · salt' },
      { value: '—', sub: 'Short paragraph (< 10 words)' },
    ]);
    expect(detailCopyText('concentration', concentration, tEn)).toBe(
      'Focal word — Chapter 1 — The Sea\nPara 1: 100% — Very Focal · sea\nPara 2: 25% — Very Diffuse · salt\nPara 3: — — Short paragraph (< 10 words)',
    );
    const pacingChapter = pacingChapters(pacing)[0];
    expect(detailCopyText('pacing', pacingChapter, tAr)).toBe(
      'متوسط طول الجملة (كلمة) — الفصل 1 — The Sea\nفقرة 1: 4 — خاطف\nفقرة 2: 20 — ثقيل',
    );
  });

  it('lists the paragraph, the band and the figures of the measure', () => {
    const diversity = languageChapters('diversity', paraLang)[0];
    expect(tooltipLines('diversity', diversity.points[1], tEn, countEn)).toEqual(['Para 2', 'Poor', 'Vocabulary Diversity: 35%', '40 words']);
    expect(tooltipLines('concentration', concentration.points[0], tAr, countAr)).toEqual(['فقرة 1', 'بؤري جداً', 'sea', 'التمركز: 100%']);
    expect(tooltipLines('concentration', concentration.points[2], tEn, countEn)).toEqual(['Para 3', 'Short paragraph (< 10 words)']);
    const deviation = languageChapters('deviation', paraLang)[0];
    expect(tooltipLines('deviation', deviation.points[1], tEn, countEn)).toEqual(['Para 2', 'Very Poor', 'Deviation: 75%']);
    expect(tooltipLines('pacing', pacingChapters(pacing)[1].points[0], tEn, countEn)).toEqual(['Para 1', 'Fast', '7.5 words']);
  });
});

describe('traceSummary', () => {
  const rows = { style, pacing, paraLang };

  it('writes one line per chapter under the heading, in the interface language', () => {
    expect(traceSummary('pacing', rows, tEn)).toBe('Avg sentence length per chapter:\n1- The Sea: 11 (Mid)\n2- الفصل 2: 7.5 (Fast)');
    expect(traceSummary('style', rows, tEn)).toBe('Narrative voice marker percentages per chapter:\n1- The Sea: 1st 60% · 3rd 30% · 2nd 10%');
    expect(traceSummary('style', rows, tAr)).toBe('نِسب مؤشرات صوت السرد لكل فصل:\n1- The Sea: متكلم 60% · غائب 30% · مخاطب 10%');
    expect(traceSummary('diversity', rows, tAr)).toBe('متوسط تنوّع المفردات (MATTR) لكل فصل:\n1- The Sea: 77% (متوسط)\n2- الفصل 2: 60% (محدود)');
    expect(traceSummary('concentration', rows, tEn)).toBe(
      'Avg concentration (relative to chapter peak) per chapter:\n1- The Sea: 63% (Moderate)\n2- الفصل 2: —',
    );
    expect(traceSummary('deviation', rows, tEn)).toBe('Avg linguistic deviation per chapter:\n1- The Sea: 40% (Notable)\n2- الفصل 2: —');
  });

  it('is empty when the tab has no rows', () => {
    expect(traceSummary('style', {}, tEn)).toBe('');
    expect(traceSummary('deviation', { paraLang: [] }, tEn)).toBe('');
  });
});
