import { api } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import type { Novel } from '$lib/api';
import { Latest } from './latest';

export class NovelStore {
  novels = $state<Novel[]>([]);
  currentNovelId = $state<number | null>(null);
  loading = $state(false);
  loaded = $state(false);
  currentNovel = $derived(this.novels.find((novel) => novel.id === this.currentNovelId) ?? null);

  #latest = new Latest();
  // What other stores keep for one novel alone, dropped when the novel is deleted.
  #forgetters: ((id: number) => void)[] = [];

  onDelete(forget: (id: number) => void): void {
    this.#forgetters.push(forget);
  }

  async loadNovels(): Promise<void> {
    const current = this.#latest.begin();
    this.loading = true;
    try {
      const response = await api.getNovels();
      if (current() && response.success && response.data) this.novels = response.data;
    } catch (error) {
      console.error('loadNovels failed:', error);
    } finally {
      if (current()) {
        this.loading = false;
        this.loaded = true;
      }
    }
  }

  setCurrentNovel(id: number | null): void {
    this.currentNovelId = id;
  }

  async createNovel(title: string) {
    const response = await api.createNovel(title, i18n.language);
    if (response.success && response.data) this.novels = [...this.novels, response.data];
    return response;
  }

  async updateNovel(id: number, title: string) {
    const response = await api.updateNovel(id, title);
    if (response.success) {
      this.novels = this.novels.map((novel) => (novel.id === id ? { ...novel, title: title ?? novel.title } : novel));
    }
    return response;
  }

  async deleteNovel(id: number) {
    const response = await api.deleteNovel(id);
    if (response.success) {
      this.novels = this.novels.filter((novel) => novel.id !== id);
      if (this.currentNovelId === id) this.currentNovelId = null;
      for (const forget of this.#forgetters) forget(id);
    }
    return response;
  }
}

export const novelStore = new NovelStore();
