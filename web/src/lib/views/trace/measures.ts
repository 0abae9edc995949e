// The trace page's measures: each value falls into one of five bands, each band with its label,
// colour and legend note; chapter rows become bars, averages, detail rows and the summary text
// the assistant is asked about. Pure: texts come in through `t`, counted nouns through `count`.
import type { ChapterPacing, ChapterParagraphsLanguage, ChapterStyle } from '$lib/api';
import type { CountKey, TextKey } from '$lib/i18n/dictionary';

export type Measure = 'pacing' | 'diversity' | 'concentration' | 'deviation';
export type TraceTab = 'style' | Measure;
export type Translate = (key: TextKey) => string;
export type Count = (key: CountKey, value: number) => string;

export const TRACE_TABS: TraceTab[] = ['style', 'pacing', 'diversity', 'concentration', 'deviation'];

export const TAB_LABELS: Record<TraceTab, TextKey> = {
  style: 'trace_tabStyle',
  pacing: 'trace_tabPacing',
  diversity: 'trace_tabDiversity',
  concentration: 'trace_tabConcentration',
  deviation: 'trace_tabDeviation',
};

export interface Band {
  // The largest value of the band; the last band is open.
  bound: number;
  label: TextKey;
  colour: string;
  // The legend's range note.
  note: string;
}

const ORANGE = '#f97316';
const YELLOW = '#eab308';
const SAND = '#d4b896';
const BROWN = '#92400e';
const SKY = '#38bdf8';
const PURPLE = '#a855f7';
export const SHORT_COLOUR = '#6b7280';

export const BANDS: Record<Measure, Band[]> = {
  pacing: [
    { bound: 4, label: 'trace_rapid', colour: ORANGE, note: '≤4' },
    { bound: 8, label: 'trace_fast', colour: YELLOW, note: '4–8' },
    { bound: 12, label: 'trace_mid', colour: SAND, note: '8–12' },
    { bound: 18, label: 'trace_slow', colour: SKY, note: '12–18' },
    { bound: Infinity, label: 'trace_heavy', colour: PURPLE, note: '>18' },
  ],
  diversity: [
    { bound: 0.4, label: 'trace_poor', colour: ORANGE, note: '≤40%' },
    { bound: 0.6, label: 'trace_limited', colour: YELLOW, note: '40–60%' },
    { bound: 0.8, label: 'trace_moderate', colour: BROWN, note: '60–80%' },
    { bound: 0.9, label: 'trace_rich', colour: SKY, note: '80–90%' },
    { bound: Infinity, label: 'trace_veryRich', colour: PURPLE, note: '≥90%' },
  ],
  concentration: [
    { bound: 0.25, label: 'trace_veryDiffuse', colour: ORANGE, note: '≤25%' },
    { bound: 0.5, label: 'trace_diffuse', colour: YELLOW, note: '25–50%' },
    { bound: 0.8, label: 'trace_moderate', colour: BROWN, note: '50–80%' },
    { bound: 0.9, label: 'trace_focal', colour: SKY, note: '80–90%' },
    { bound: Infinity, label: 'trace_veryFocal', colour: PURPLE, note: '≥90%' },
  ],
  deviation: [
    { bound: 10, label: 'trace_veryNatural', colour: PURPLE, note: '≤10%' },
    { bound: 30, label: 'trace_natural', colour: SKY, note: '10–30%' },
    { bound: 50, label: 'trace_notable', colour: BROWN, note: '30–50%' },
    { bound: 70, label: 'trace_poor', colour: YELLOW, note: '50–70%' },
    { bound: Infinity, label: 'trace_veryPoor', colour: ORANGE, note: '>70%' },
  ],
};

// The label of a paragraph too short to be measured (concentration and deviation only).
export const SHORT_LABELS: Partial<Record<Measure, TextKey>> = {
  concentration: 'trace_shortTfidf',
  deviation: 'trace_shortZipf',
};

export const PERSONS = [
  { key: 'mutakallim', label: 'trace_firstPerson', short: 'trace_1st', colour: '#6366f1' },
  { key: 'ghaib', label: 'trace_thirdPerson', short: 'trace_3rd', colour: '#22c55e' },
  { key: 'mukhatab', label: 'trace_secondPerson', short: 'trace_2nd', colour: '#f59e0b' },
] as const satisfies readonly { key: keyof ChapterStyle; label: TextKey; short: TextKey; colour: string }[];

export const EXPLANATIONS: Record<Measure, TextKey> = {
  pacing: 'trace_explainPacing',
  diversity: 'trace_explainDiversity',
  concentration: 'trace_explainConcentration',
  deviation: 'trace_explainDeviation',
};

// The detail panel's long explanation: the opening paragraphs, then the levels under their heading.
export const LONG_EXPLANATIONS: Record<Measure, { intro: TextKey[]; footnote?: TextKey; levels: TextKey[] }> = {
  pacing: {
    intro: ['trace_pacingIntro1', 'trace_pacingIntro2'],
    footnote: 'trace_pacingFootnote',
    levels: ['trace_pacingLevel1', 'trace_pacingLevel2', 'trace_pacingLevel3', 'trace_pacingLevel4', 'trace_pacingLevel5'],
  },
  diversity: {
    intro: ['trace_diversityIntro1', 'trace_diversityIntro2'],
    levels: ['trace_diversityLevel1', 'trace_diversityLevel2', 'trace_diversityLevel3', 'trace_diversityLevel4', 'trace_diversityLevel5'],
  },
  concentration: {
    intro: ['trace_concentrationIntro1', 'trace_concentrationIntro2'],
    levels: [
      'trace_concentrationLevel1',
      'trace_concentrationLevel2',
      'trace_concentrationLevel3',
      'trace_concentrationLevel4',
      'trace_concentrationLevel5',
    ],
  },
  deviation: {
    intro: ['trace_deviationIntro1', 'trace_deviationIntro2'],
    levels: ['trace_deviationLevel1', 'trace_deviationLevel2', 'trace_deviationLevel3', 'trace_deviationLevel4', 'trace_deviationLevel5'],
  },
};

export const METRIC_NAMES: Record<Measure, TextKey> = {
  pacing: 'trace_metricPacing',
  diversity: 'trace_vocabDiversity',
  concentration: 'trace_focalWord',
  deviation: 'trace_deviation',
};

const SUMMARY_HEADINGS: Record<TraceTab, TextKey> = {
  style: 'trace_sumStyle',
  pacing: 'trace_sumPacing',
  diversity: 'trace_sumDiversity',
  concentration: 'trace_sumConcentration',
  deviation: 'trace_sumDeviation',
};

// The first band whose bound the value does not exceed.
export function bandOf(measure: Measure, value: number): Band {
  const bands = BANDS[measure];
  return bands.find((band) => value <= band.bound) ?? bands[bands.length - 1];
}

// Values here are never negative, where Math.round already takes halves away from zero.
const round = (value: number) => Math.round(value);
const percent = (fraction: number) => `${round(fraction * 100)}%`;
const BAR_TRACK = 72;
const barHeight = (fraction: number) => Math.max(4, round(fraction * BAR_TRACK));

// One paragraph of one measure.
export interface Point {
  para: number;
  short: boolean;
  colour: string;
  label: TextKey;
  // Bar height in pixels.
  height: number;
  // The banded value: sentence length, MATTR, share of the chapter's peak or Zipf deviation;
  // null for a short paragraph.
  value: number | null;
  words?: number;
  focal?: string;
}

export interface ChapterMeasure {
  chapterId: number;
  number: number;
  title: string;
  points: Point[];
  // The chapter's average in the measure's own unit, null when no paragraph is measured.
  average: number | null;
}

function point(measure: Measure, para: number, value: number, height: number, extra: Partial<Point> = {}): Point {
  const band = bandOf(measure, value);
  return { para, short: false, colour: band.colour, label: band.label, height, value, ...extra };
}

function shortPoint(measure: Measure, para: number, height: number, extra: Partial<Point> = {}): Point {
  return { para, short: true, colour: SHORT_COLOUR, label: SHORT_LABELS[measure]!, height, value: null, ...extra };
}

const mean = (values: number[]) => (values.length === 0 ? null : values.reduce((sum, value) => sum + value, 0) / values.length);

export function pacingChapters(rows: ChapterPacing[]): ChapterMeasure[] {
  // Bars are drawn against the longest paragraph of the whole novel.
  const longest = Math.max(1, ...rows.flatMap((row) => row.paragraphs.map((p) => p.avg_sentence_len)));
  return rows.map((row) => ({
    chapterId: row.chapter_id,
    number: row.chapter_number,
    title: row.title,
    points: row.paragraphs.map((p) => point('pacing', p.para_number, p.avg_sentence_len, barHeight(p.avg_sentence_len / longest))),
    average: row.avg,
  }));
}

// The largest TF-IDF score among the chapter's measured paragraphs, at least 0.001.
export function chapterPeak(row: ChapterParagraphsLanguage): number {
  return Math.max(0.001, ...row.paragraphs.filter((p) => !p.tfidf_short).map((p) => p.tfidf_score));
}

export function languageChapters(measure: Exclude<Measure, 'pacing'>, rows: ChapterParagraphsLanguage[]): ChapterMeasure[] {
  return rows.map((row) => {
    const peak = chapterPeak(row);
    const points = row.paragraphs.map((p): Point => {
      switch (measure) {
        case 'diversity':
          return point(measure, p.para_number, p.mattr, barHeight(p.mattr), { words: p.word_count });
        case 'concentration': {
          if (p.tfidf_short) return shortPoint(measure, p.para_number, 4);
          const share = p.tfidf_score / peak;
          return point(measure, p.para_number, share, barHeight(share), { focal: p.tfidf_word });
        }
        case 'deviation':
          if (p.too_short) return shortPoint(measure, p.para_number, 8);
          return point(measure, p.para_number, p.zipf_score, barHeight(p.zipf_score / 100));
      }
    });
    const measured = points.filter((p) => !p.short).map((p) => p.value as number);
    return { chapterId: row.chapter_id, number: row.chapter_number, title: row.title, points, average: mean(measured) };
  });
}

export function chapterMeasures(
  measure: Measure,
  pacing: ChapterPacing[] | undefined,
  paraLang: ChapterParagraphsLanguage[] | undefined,
): ChapterMeasure[] | undefined {
  if (measure === 'pacing') return pacing && pacingChapters(pacing);
  return paraLang && languageChapters(measure, paraLang);
}

// The chapter's average as the page writes it: pacing in words as the backend rounded it, the
// others as whole percentages; "—" when nothing was measured.
export function averageText(measure: Measure, average: number | null): string {
  if (average === null) return '—';
  switch (measure) {
    case 'pacing':
      return String(average);
    case 'diversity':
    case 'concentration':
      return percent(average);
    case 'deviation':
      return `${round(average)}%`;
  }
}

// The band of the average as written, so that the label agrees with the legend's notes.
export function averageBand(measure: Measure, average: number | null): Band | null {
  if (average === null) return null;
  switch (measure) {
    case 'pacing':
      return bandOf(measure, average);
    case 'diversity':
    case 'concentration':
      return bandOf(measure, round(average * 100) / 100);
    case 'deviation':
      return bandOf(measure, round(average));
  }
}

// The detail panel's value and sub-text of a paragraph.
export function detailCells(measure: Measure, p: Point, t: Translate): { value: string; sub: string } {
  if (p.short || p.value === null) return { value: '—', sub: t(p.label) };
  switch (measure) {
    case 'pacing':
      return { value: String(p.value), sub: t(p.label) };
    case 'diversity':
      return { value: percent(p.value), sub: t(p.label) };
    case 'concentration':
      return { value: percent(p.value), sub: p.focal ? `${t(p.label)} · ${p.focal}` : t(p.label) };
    case 'deviation':
      return { value: `${round(p.value)}%`, sub: t(p.label) };
  }
}

// The tooltip of a bar: the paragraph (shown bold), the band, then the measure's figures.
export function tooltipLines(measure: Measure, p: Point, t: Translate, count: Count): string[] {
  const lines = [`${t('trace_para')} ${p.para}`, t(p.label)];
  if (p.short || p.value === null) return lines;
  switch (measure) {
    case 'pacing':
      return [...lines, count('count_words', p.value)];
    case 'diversity':
      return [...lines, `${t('trace_vocabDiversity')}: ${percent(p.value)}`, count('count_words', p.words ?? 0)];
    case 'concentration':
      return [...lines, ...(p.focal ? [p.focal] : []), `${t('trace_centrality')}: ${percent(p.value)}`];
    case 'deviation':
      return [...lines, `${t('trace_deviation')}: ${round(p.value)}%`];
  }
}

export const chapterHead = (chapter: { number: number; title: string }, t: Translate) =>
  `${t('chapter')} ${chapter.number} — ${chapter.title}`;

// What the copy button writes: the metric and chapter, then one line per paragraph.
export function detailCopyText(measure: Measure, chapter: ChapterMeasure, t: Translate): string {
  const title = chapter.title ? ` — ${chapter.title}` : '';
  const head = `${t(METRIC_NAMES[measure])} — ${t('chapter')} ${chapter.number}${title}`;
  const lines = chapter.points.map((p) => {
    const { value, sub } = detailCells(measure, p, t);
    return `${t('trace_para')} ${p.para}: ${value}${sub ? ` — ${sub}` : ''}`;
  });
  return [head, ...lines].join('\n');
}

export interface TraceRows {
  style?: ChapterStyle[];
  pacing?: ChapterPacing[];
  paraLang?: ChapterParagraphsLanguage[];
}

// The text summary of the tab's measure that the assistant is asked about; empty without rows.
export function traceSummary(tab: TraceTab, rows: TraceRows, t: Translate): string {
  const line = (number: number, title: string, text: string) => `${number}- ${title}: ${text}`;
  let lines: string[];
  if (tab === 'style') {
    lines = (rows.style ?? []).map((row) =>
      line(row.chapter_number, row.title, PERSONS.map((person) => `${t(person.short)} ${row[person.key]}%`).join(' · ')),
    );
  } else {
    const chapters = chapterMeasures(tab, rows.pacing, rows.paraLang) ?? [];
    lines = chapters.map((chapter) => {
      const band = averageBand(tab, chapter.average);
      const text = band ? `${averageText(tab, chapter.average)} (${t(band.label)})` : '—';
      return line(chapter.number, chapter.title, text);
    });
  }
  if (lines.length === 0) return '';
  return [`${t(SUMMARY_HEADINGS[tab])}:`, ...lines].join('\n');
}
