import { api } from '$lib/api';
import { nextNumber, orderPairs } from '$lib/numbering';
import type { Paragraph } from '$lib/api';
import { countWords } from '$lib/words';
import { analysisCache, traceCache } from './analysis.svelte';
import { chapterStore } from './chapters.svelte';

function markDirty(): void {
  analysisCache.markDirty();
  traceCache.markDirty();
}

export class ParagraphStore {
  paragraphs = $state<Paragraph[]>([]);

  // A rejection reaches the caller, which stays where it was.
  async loadParagraphs(chapterId: number): Promise<void> {
    const response = await api.getParagraphs(chapterId);
    if (response.success && response.data) this.paragraphs = response.data;
  }

  async createParagraph(text: string) {
    const chapterId = chapterStore.currentChapterId;
    if (chapterId === null || !chapterStore.chapters.some((chapter) => chapter.id === chapterId)) return undefined;
    const number = nextNumber(this.paragraphs, (paragraph) => paragraph.paragraph_number);
    const response = await api.createParagraph(chapterId, number, text);
    if (response.success && response.data) {
      this.paragraphs = [...this.paragraphs, response.data].sort((a, b) => a.paragraph_number - b.paragraph_number);
      chapterStore.adjustCounts(chapterId, 1, countWords(text));
      markDirty();
    }
    return response;
  }

  async updateParagraph(id: number, text: string) {
    const old = this.paragraphs.find((paragraph) => paragraph.id === id);
    const response = await api.updateParagraph(id, text);
    if (response.success) {
      this.paragraphs = this.paragraphs.map((paragraph) => (paragraph.id === id ? { ...paragraph, text } : paragraph));
      if (old) {
        const difference = countWords(text) - countWords(old.text);
        if (difference !== 0) chapterStore.adjustCounts(old.chapter_id, 0, difference);
      }
      markDirty();
    }
    return response;
  }

  async deleteParagraph(id: number) {
    const response = await api.deleteParagraph(id);
    if (!response.success) return response;
    const index = this.paragraphs.findIndex((paragraph) => paragraph.id === id);
    const deleted = index >= 0 ? this.paragraphs[index] : undefined;
    // Numbers follow the positions of the remaining paragraphs, so a gap or a paragraph that
    // was not in the list cannot shift them wrongly.
    const remaining = this.paragraphs
      .filter((paragraph) => paragraph.id !== id)
      .map((paragraph, position) => ({ ...paragraph, paragraph_number: position + 1 }));
    this.paragraphs = remaining;
    if (remaining.length > 0) {
      try {
        await api.updateParagraphsOrder(orderPairs(remaining));
      } catch (error) {
        console.error('update_paragraphs_order failed:', error);
      }
    }
    if (deleted) {
      const chapter = chapterStore.chapters.find((c) => c.id === deleted.chapter_id);
      const words = countWords(deleted.text);
      if (chapter) {
        const paragraphCount = chapter.paragraph_count ?? 1;
        const wordCount = chapter.word_count ?? words;
        chapterStore.chapters = chapterStore.chapters.map((c) =>
          c.id === chapter.id
            ? { ...c, paragraph_count: Math.max(0, paragraphCount - 1), word_count: Math.max(0, wordCount - words) }
            : c,
        );
      }
    }
    markDirty();
    return response;
  }
}

export const paragraphStore = new ParagraphStore();
