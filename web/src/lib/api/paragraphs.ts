import { invoke } from './bridge';
import type { OrderUpdate } from './chapters';
import type { Reply } from './response';

export interface Paragraph {
  id: number;
  chapter_id: number;
  paragraph_number: number;
  text: string;
  created_at: string;
  last_edited: string;
}

export const paragraphs = {
  getParagraphs: (chapterId: number): Reply<Paragraph[]> => invoke('get_paragraphs', { chapterId }),
  createParagraph: (chapterId: number, paragraphNumber: number, text: string): Reply<Paragraph> =>
    invoke('create_paragraph', { chapterId, paragraphNumber, text }),
  updateParagraph: (paragraphId: number, newText: string): Reply<boolean> =>
    invoke('update_paragraph', { paragraphId, newText }),
  deleteParagraph: (paragraphId: number): Reply<boolean> => invoke('delete_paragraph', { paragraphId }),
  updateParagraphsOrder: (updates: OrderUpdate[]): Reply<boolean> => invoke('update_paragraphs_order', { updates }),
};
