// The records the export page reads and the blocks it sends to the writers.

export type BlockType = 'h1' | 'h2' | 'h3' | 'p' | 'blank' | 'table';

// One block of the export document, as the file writers read it.
export interface ExportBlock {
  t: BlockType;
  v?: string;
  headers?: string[];
  rows?: string[][];
}

export interface ExportParagraph {
  id: number;
  number: number;
  text: string;
}

export interface ExportCritique {
  id: number;
  label: string;
  text: string;
  chapter_id: number | null;
  para_id: number | null;
}

export interface ExportParaCritique {
  id: number;
  label: string;
  text: string;
  para_number: number;
  para_id: number;
}

// `title` is never empty: an untitled chapter is named after its number.
export interface ExportChapter {
  id: number;
  number: number;
  title: string;
  paragraphs: ExportParagraph[];
  critiques: ExportCritique[];
  para_critiques: ExportParaCritique[];
}

export interface ExportNovel {
  novel_id: number;
  novel_title: string;
  chapters: ExportChapter[];
  novel_critiques: ExportCritique[];
}

// Earlier texts of one paragraph; the novel-wide list also names the chapter.
export interface VersionGroup {
  para_number: number;
  chapter_number?: number | null;
  chapter_title?: string | null;
  versions: { old_text: string; created_at: string }[];
}

export interface KnowledgeEntry {
  id: number;
  section: string;
  title: string;
  content: string;
}

export interface Conversation {
  id: number;
  novel_id: number | null;
  title: string | null;
  created_at: string;
  last_edited: string;
}

export interface Exchange {
  user: string;
  assistant: string;
}

export interface PhraseCount {
  phrase: string;
  count: number;
}

export interface Branching {
  word: string;
  total: number;
  followers: { word: string; count: number; pct: number }[];
}

export interface RepetitionAnalysis {
  repetition?: { '1': PhraseCount[]; '2': PhraseCount[]; '3': PhraseCount[] };
  branching?: Branching[];
}

interface ChapterRow {
  chapter_id: number;
  chapter_number: number;
  title: string;
}

export interface PersonShares {
  mutakallim: number;
  ghaib: number;
  mukhatab: number;
}

export interface ChapterStyle extends ChapterRow, PersonShares {
  paragraphs: (PersonShares & { para_number: number })[];
}

export interface ChapterPacing extends ChapterRow {
  avg: number;
  paragraphs: { para_number: number; avg_sentence_len: number }[];
}

export interface ParagraphLanguage {
  para_number: number;
  word_count: number;
  mattr: number;
  tfidf_score: number;
  tfidf_word: string;
  tfidf_short: boolean;
  zipf_score: number;
  too_short: boolean;
}

export interface ChapterParagraphsLanguage extends ChapterRow {
  paragraphs: ParagraphLanguage[];
}
