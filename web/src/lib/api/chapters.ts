import { invoke } from './bridge';
import type { Reply } from './response';

export interface Chapter {
  id: number;
  novel_id: number;
  chapter_number: number;
  title: string | null;
  created_at: string;
  last_edited: string;
  paragraph_count: number | null;
  word_count: number | null;
}

// [position, id], positions counted from 1 in the new order.
export type OrderUpdate = [number, number];

export const chapters = {
  getChapters: (novelId: number): Reply<Chapter[]> => invoke('get_chapters', { novelId }),
  createChapter: (novelId: number, chapterNumber: number, title = ''): Reply<Chapter> =>
    invoke('create_chapter', { novelId, chapterNumber, title }),
  updateChapterTitle: (chapterId: number, newTitle: string): Reply<boolean> =>
    invoke('update_chapter_title', { chapterId, newTitle }),
  updateChapterNumber: (chapterId: number, newNumber: number): Reply<boolean> =>
    invoke('update_chapter_number', { chapterId, newNumber }),
  deleteChapter: (chapterId: number): Reply<boolean> => invoke('delete_chapter', { chapterId }),
  updateChaptersOrder: (updates: OrderUpdate[]): Reply<boolean> => invoke('update_chapters_order', { updates }),
};
