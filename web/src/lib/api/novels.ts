import { invoke } from './bridge';
import type { Reply } from './response';

export interface Novel {
  id: number;
  title: string;
  type: string;
  language: string;
  created_at: string;
  last_edited: string;
  chapter_count: number | null;
  word_count: number | null;
}

export const novels = {
  getNovels: (): Reply<Novel[]> => invoke('get_novels'),
  createNovel: (title: string, language: string): Reply<Novel> => invoke('create_novel', { title, language }),
  updateNovel: (novelId: number, title: string): Reply<boolean> => invoke('update_novel', { novelId, title }),
  deleteNovel: (novelId: number): Reply<boolean> => invoke('delete_novel', { novelId }),
};
