import { api } from '$lib/api';
import { nextNumber, orderPairs } from '$lib/numbering';
import type { Paragraph } from '$lib/api';
import { countWords } from '$lib/words';
import { analysisCache, traceCache } from './analysis.svelte';
import { chapterStore } from './chapters.svelte';
import { Latest } from './latest';

function markDirty(): void {
  analysisCache.markDirty();
  traceCache.markDirty();
}

export class ParagraphStore {
  paragraphs = $state<Paragraph[]>([]);
  // The chapter whose paragraphs the list holds, or null.
  chapterId: number | null = null;
  #latest = new Latest();

  // Resolves true when this load was the newest and its answer is now the list; false when a
  // newer load or clear() replaced it (the caller then does not move on to the chapter). A
  // rejection of the newest load reaches the caller, which stays where it was.
  async loadParagraphs(chapterId: number): Promise<boolean> {
    const current = this.#latest.begin();
    let response;
    try {
      response = await api.getParagraphs(chapterId);
    } catch (error) {
      if (current()) throw error;
      return false;
    }
    if (!current()) return false;
    if (response.success && response.data) {
      this.paragraphs = response.data;
      this.chapterId = chapterId;
    }
    return true;
  }

  // No chapter open: the list empties and loads still to come are dropped.
  clear(): void {
    this.#latest.drop();
    this.paragraphs = [];
    this.chapterId = null;
  }

  async createParagraph(text: string) {
    const chapterId = chapterStore.currentChapterId;
    if (chapterId === null || !chapterStore.chapters.some((chapter) => chapter.id === chapterId)) return undefined;
    // The number follows the chapter's own list; while another chapter's list is shown, nothing.
    if (chapterId !== this.chapterId) return undefined;
    const number = nextNumber(this.paragraphs, (paragraph) => paragraph.paragraph_number);
    const response = await api.createParagraph(chapterId, number, text);
    if (response.success && response.data && this.chapterId === chapterId) {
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
    const listChapter = this.chapterId;
    const before = this.paragraphs;
    const response = await api.deleteParagraph(id);
    if (!response.success) return response;
    // The list the deletion was made from, even when another chapter's list came meanwhile.
    const stillShown = this.chapterId === listChapter;
    const list = stillShown ? this.paragraphs : before;
    const index = list.findIndex((paragraph) => paragraph.id === id);
    const deleted = index >= 0 ? list[index] : undefined;
    // Numbers follow the positions of the remaining paragraphs, so a gap or a paragraph that
    // was not in the list cannot shift them wrongly.
    const remaining = list
      .filter((paragraph) => paragraph.id !== id)
      .map((paragraph, position) => ({ ...paragraph, paragraph_number: position + 1 }));
    if (stillShown) this.paragraphs = remaining;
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
