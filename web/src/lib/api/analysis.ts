// The analyses of a novel's text. Chapter titles in every row are display titles: an untitled
// chapter is named after its number. Numbers are already rounded.
import { invoke } from './bridge';
import type { Reply } from './response';

export interface PhraseCount {
  phrase: string;
  count: number;
}

// Repeated single words, two-word and three-word phrases, most frequent first.
export interface RepetitionData {
  '1': PhraseCount[];
  '2': PhraseCount[];
  '3': PhraseCount[];
}

export interface BranchingFollower {
  word: string;
  count: number;
  pct: number;
}

export interface Branching {
  word: string;
  total: number;
  followers: BranchingFollower[];
}

export interface ChapterAnalysis {
  repetition: RepetitionData;
  branching: Branching[];
}

export interface ChapterStats {
  id: number;
  number: number;
  title: string;
  paragraph_count: number;
  word_count: number;
}

export interface NovelAnalysis extends ChapterAnalysis {
  novel_id: number;
  novel_title: string;
  chapter_count: number;
  paragraph_count: number;
  word_count: number;
  chapters: ChapterStats[];
}

// Shares of the narrative persons in percent, and the number of markers counted.
export interface PersonShares {
  mutakallim: number;
  ghaib: number;
  mukhatab: number;
  total_markers: number;
}

export interface ParagraphStyle extends PersonShares {
  para_number: number;
}

export interface ChapterStyle extends PersonShares {
  chapter_id: number;
  chapter_number: number;
  title: string;
  paragraphs: ParagraphStyle[];
}

export interface ParagraphPacing {
  para_number: number;
  avg_sentence_len: number;
}

export interface ChapterPacing {
  chapter_id: number;
  chapter_number: number;
  title: string;
  paragraphs: ParagraphPacing[];
  avg: number;
}

export interface ScoreWithLabel {
  score: number;
  label: string;
}

export interface ChapterLanguage {
  id: number;
  number: number;
  title: string;
  tfidf: { word: string; score: number }[];
  zipf: ScoreWithLabel;
  ttr: ScoreWithLabel;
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

export interface ChapterParagraphsLanguage {
  chapter_id: number;
  chapter_number: number;
  title: string;
  paragraphs: ParagraphLanguage[];
}

export const analysis = {
  analyzeNovel: (novelId: number): Reply<NovelAnalysis> => invoke('analyze_novel', { novelId }),
  analyzeChapter: (chapterId: number): Reply<ChapterAnalysis> => invoke('analyze_chapter', { chapterId }),
  getChaptersLanguage: (novelId: number): Reply<ChapterLanguage[]> => invoke('get_chapters_language', { novelId }),
  getNovelPacing: (novelId: number): Reply<ChapterPacing[]> => invoke('get_novel_pacing', { novelId }),
  getParagraphsLanguage: (novelId: number): Reply<ChapterParagraphsLanguage[]> =>
    invoke('get_paragraphs_language', { novelId }),
  getNovelStyle: (novelId: number): Reply<ChapterStyle[]> => invoke('get_novel_style', { novelId }),
};
