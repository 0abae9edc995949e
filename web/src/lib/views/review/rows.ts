// What the critique review table shows of one stored critique, in the interface language.
import type { CritiqueForReview } from '$lib/api';
import type { TextKey } from '$lib/i18n/dictionary';
import { textIn } from '$lib/views/critique/criteria';

export const CRITERION_CHARS = 32;

export type ScopeKey = 'reviewsTypeChapter' | 'reviewsTypePara' | 'reviewsTypeNovel';

export function scopeKey(ctype: string): ScopeKey {
  if (ctype === 'chapter_critique') return 'reviewsTypeChapter';
  if (ctype === 'novel_critique' || ctype === 'data_critique' || ctype === 'trace_critique') return 'reviewsTypeNovel';
  return 'reviewsTypePara';
}

export const scopeText = (row: CritiqueForReview, lang: string) => textIn(lang, scopeKey(row.ctype));

export function criterionText(row: CritiqueForReview, lang: string): string {
  if (row.ctype === 'para_critique') return textIn(lang, 'reviewsDirect');
  const label = row.label.trim();
  if (label === '') return '—';
  const chars = Array.from(label);
  return chars.length > CRITERION_CHARS ? `${chars.slice(0, CRITERION_CHARS).join('')}…` : label;
}

function chapterName(row: CritiqueForReview, lang: string): string {
  const title = row.chapter_title?.trim() ?? '';
  if (title !== '') return title;
  const word = textIn(lang, 'reviewsChapterWord');
  return row.chapter_number !== null ? `${word} ${row.chapter_number}` : word;
}

// The trace page's measures: the tab name a trace critique is labelled with, and what it measures.
const TRACE_MEASURES: [TextKey, TextKey][] = [
  ['trace_tabStyle', 'reviewsTraceStyle'],
  ['trace_tabPacing', 'reviewsTracePacing'],
  ['trace_tabDiversity', 'reviewsTraceDiversity'],
  ['trace_tabConcentration', 'reviewsTraceConcentration'],
  ['trace_tabDeviation', 'reviewsTraceDeviation'],
];

// The statement: its text (a name: the chapter's title as the author wrote it, or a text of the
// interface), what follows it (" — Paragraph 3", " — "), and the tag after that ("Final evaluation"
// in the accent colour, "Condensation" in violet).
export interface Statement {
  text: string;
  rest: string;
  tag: '' | 'final' | 'condense';
  tagText: string;
}

export function statementOf(row: CritiqueForReview, lang: string): Statement {
  const plain = (text: string, rest = ''): Statement => ({ text, rest, tag: '', tagText: '' });
  if (row.ctype === 'data_critique') return plain(textIn(lang, 'reviewsDataStatement'));
  if (row.ctype === 'trace_critique') {
    const measure = TRACE_MEASURES.find(([tab]) => textIn(lang, tab) === row.label);
    return plain(measure ? textIn(lang, measure[1]) : row.label);
  }
  if (row.para_id !== null) {
    const word = textIn(lang, 'reviewsParaWord');
    return plain(chapterName(row, lang), ` — ${row.paragraph_number !== null ? `${word} ${row.paragraph_number}` : word}`);
  }
  if (row.chapter_id !== null) {
    const condense = row.ctype === 'novel_critique';
    return {
      text: chapterName(row, lang),
      rest: ' — ',
      tag: condense ? 'condense' : 'final',
      tagText: textIn(lang, condense ? 'reviewsCondense' : 'reviewsFinal'),
    };
  }
  return { text: textIn(lang, 'reviewsNovelWord'), rest: ' — ', tag: 'final', tagText: textIn(lang, 'reviewsFinal') };
}

// The statement as one text, for copying and sorting.
export const statementText = (statement: Statement) => statement.text + statement.rest + statement.tagText;
