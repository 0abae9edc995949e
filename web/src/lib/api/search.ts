import { invoke } from './bridge';
import type { Reply } from './response';

export interface SearchHit {
  novel_id: number;
  novel_title: string;
  chapter_id: number;
  chapter_number: number;
  chapter_title: string;
  paragraph_id: number;
  paragraph_number: number;
  occurrences: number;
  text: string;
  snippet: string;
}

export interface SearchResults {
  results: SearchHit[];
  count: number;
}

export const search = {
  search: (q: string, novelId: number | null | undefined, limit = 50, offset = 0): Reply<SearchResults> =>
    invoke('search_text', { q, novelId, limit, offset }),
  searchExact: (phrase: string, novelId: number | null | undefined, limit = 50): Reply<SearchResults> =>
    invoke('search_exact', { phrase, novelId, limit }),
};
