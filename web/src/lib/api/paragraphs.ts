import { invoke } from './bridge';
import type { OrderUpdate } from './chapters';
import type { Response } from './response';

export interface Paragraph {
  id: number;
  chapter_id: number;
  paragraph_number: number;
  text: string;
  created_at: string;
  last_edited: string;
}

export const paragraphs = {
  getParagraphs: (chapterId: number): Response<Paragraph[]> => invoke('get_paragraphs', { chapterId }),
  createParagraph: (chapterId: number, paragraphNumber: number, text: string): Response<Paragraph> =>
    invoke('create_paragraph', { chapterId, paragraphNumber, text }),
  updateParagraph: (paragraphId: number, newText: string): Response<boolean> =>
    invoke('update_paragraph', { paragraphId, newText }),
  deleteParagraph: (paragraphId: number): Response<boolean> => invoke('delete_paragraph', { paragraphId }),
  updateParagraphsOrder: (updates: OrderUpdate[]): Response<boolean> => invoke('update_paragraphs_order', { updates }),
};
