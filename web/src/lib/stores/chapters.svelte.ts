import { api } from '$lib/api';
import { orderPairs } from '$lib/numbering';
import type { Chapter } from '$lib/api';
import { Latest } from './latest';

export class ChapterStore {
  chapters = $state<Chapter[]>([]);
  currentChapterId = $state<number | null>(null);
  loading = $state(false);
  currentChapter = $derived(this.chapters.find((chapter) => chapter.id === this.currentChapterId) ?? null);
  // The novel whose chapters the list holds, or null.
  novelId: number | null = null;
  #latest = new Latest();

  // The list shows the newest request's answer only. Another novel's list empties at once: until
  // its answer comes, nothing of the previous novel can be opened under the new one's name.
  async loadChapters(novelId: number): Promise<void> {
    const current = this.#latest.begin();
    if (novelId !== this.novelId) {
      this.novelId = novelId;
      this.chapters = [];
      this.currentChapterId = null;
    }
    this.loading = true;
    try {
      const response = await api.getChapters(novelId);
      if (current() && response.success && response.data) this.chapters = response.data;
    } catch (error) {
      if (current()) console.error('loadChapters failed:', error);
    } finally {
      if (current()) this.loading = false;
    }
  }

  // No novel open: the list empties and answers still to come are dropped.
  clear(): void {
    this.#latest.drop();
    this.novelId = null;
    this.chapters = [];
    this.currentChapterId = null;
    this.loading = false;
  }

  setCurrentChapter(id: number | null): void {
    this.currentChapterId = id;
  }

  async createChapter(novelId: number, number: number, title = '') {
    const response = await api.createChapter(novelId, number, title);
    if (response.success) await this.reload(novelId);
    return response;
  }

  async updateChapterTitle(id: number, title: string) {
    const response = await api.updateChapterTitle(id, title);
    if (response.success) {
      this.chapters = this.chapters.map((chapter) => (chapter.id === id ? { ...chapter, title } : chapter));
      this.#written();
    }
    return response;
  }

  // A write of the list's chapters has been answered: a list asked for before it may hold what
  // the write replaced, so its answer is dropped and the list asked for again.
  #written(): void {
    if (this.loading && this.novelId !== null) void this.loadChapters(this.novelId);
  }

  async reorderChapters(orderedChapters: Chapter[], novelId: number) {
    const response = await api.updateChaptersOrder(orderPairs(orderedChapters));
    if (response.success) await this.reload(novelId);
    return response;
  }

  // After a change: reloads the novel's chapters while the list still holds them.
  private async reload(novelId: number): Promise<void> {
    if (novelId === this.novelId) await this.loadChapters(novelId);
  }

  async deleteChapter(id: number) {
    const response = await api.deleteChapter(id);
    if (response.success) {
      this.chapters = this.chapters.filter((chapter) => chapter.id !== id);
      if (this.currentChapterId === id) this.currentChapterId = null;
      this.#written();
    }
    return response;
  }

  // Adjusts a chapter's counts in place, never below 0, after a write of its paragraphs.
  adjustCounts(id: number, paragraphs: number, words: number): void {
    this.chapters = this.chapters.map((chapter) =>
      chapter.id === id
        ? {
            ...chapter,
            paragraph_count: Math.max(0, (chapter.paragraph_count ?? 0) + paragraphs),
            word_count: Math.max(0, (chapter.word_count ?? 0) + words),
          }
        : chapter,
    );
    this.#written();
  }
}

export const chapterStore = new ChapterStore();
