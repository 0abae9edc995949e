import { invoke } from './bridge';
import type { Reply } from './response';

export interface Critique {
  id: number;
  novel_id: number;
  chapter_id: number | null;
  para_id: number | null;
  ctype: string;
  label: string;
  text: string;
  skipped: number;
  created_at: string;
}

export interface CritiqueForReview {
  id: number;
  ctype: string;
  chapter_id: number | null;
  para_id: number | null;
  label: string;
  text: string;
  skipped: number;
  created_at: string;
  chapter_title: string | null;
  chapter_number: number | null;
  paragraph_number: number | null;
}

// One paragraph offered to a critique run; `label` names its chapter.
export interface CritiqueParagraph {
  label: string;
  content: string;
  para_id: number;
  chapter_id: number;
  chapter_number: number;
  para_number: number;
}

// One knowledge entry of a section offered to a data critique; `content` is "title: content".
export interface CritiqueKnowledge {
  label: string;
  content: string;
  entry_id: number;
}

export const critiques = {
  createCritique: (
    novelId: number,
    chapterId: number | null,
    paraId: number | null,
    ctype: string,
    text: string,
    label = '',
  ): Reply<Critique> => invoke('create_critique', { novelId, chapterId, paraId, ctype, text, label }),
  getCritiques: (novelId: number, ctype: string, chapterId?: number | null): Reply<Critique[]> =>
    invoke('get_critiques', { novelId, ctype, chapterId }),
  getRecentCritiques: (limit = 20): Reply<Critique[]> => invoke('get_recent_critiques', { limit }),
  deleteCritique: (critiqueId: number): Reply<boolean> => invoke('delete_critique', { critiqueId }),
  listCritiquesForReview: (novelId: number, q = '', limit = 50, offset = 0): Reply<CritiqueForReview[]> =>
    invoke('list_critiques_for_review', { novelId, q, limit, offset }),
  setCritiqueSkipped: (critiqueId: number, skipped: boolean): Reply<boolean> =>
    invoke('set_critique_skipped', { critiqueId, skipped }),
  // The two selections answer a bare object and reject on failure.
  getCritiqueParagraphs: (novelId: number, chapterId: number | null, lang: string): Promise<{ groups: CritiqueParagraph[] }> =>
    invoke('get_critique_paragraphs', { novelId, chapterId, lang }),
  getCritiqueKnowledge: (novelId: number, section: string): Promise<{ groups: CritiqueKnowledge[] }> =>
    invoke('get_critique_knowledge', { novelId, section }),
};
