// The state of the critique review table: the loaded critiques, filter, sorting, paging, skipping,
// the delete confirmation and the critique shown in the side panel.
import { api } from '$lib/api';
import type { CritiqueForReview } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { criterionText, scopeText } from './rows';

export const REVIEW_PAGE_SIZE = 50;

export type ReviewSortColumn = 'criterion' | 'scope';

export class ReviewTableState {
  rows = $state<CritiqueForReview[]>([]);
  filter = $state('');
  loading = $state(false);
  failed = $state(false);
  loadingMore = $state(false);
  hasMore = $state(false);
  sortColumn = $state<ReviewSortColumn | null>(null);
  sortDirection = $state<'asc' | 'desc'>('asc');
  confirmDeleteId = $state<number | null>(null);
  openId = $state<number | null>(null);

  novelId = $state<number | null>(null);
  // Answers of a load that a newer load replaced are dropped.
  private run = 0;

  opened = $derived(this.rows.find((row) => row.id === this.openId) ?? null);

  // The loaded rows in the chosen order; unsorted, the backend's order.
  shown = $derived.by(() => {
    const column = this.sortColumn;
    if (column === null) return this.rows;
    const lang = i18n.language === 'ar' ? 'ar' : 'en';
    const collator = new Intl.Collator(lang);
    const key = (row: CritiqueForReview) => (column === 'criterion' ? criterionText(row, lang) : scopeText(row, lang));
    const sign = this.sortDirection === 'asc' ? 1 : -1;
    return [...this.rows].sort((a, b) => sign * collator.compare(key(a), key(b)));
  });

  async load(novelId: number | null): Promise<void> {
    const run = ++this.run;
    this.novelId = novelId;
    this.loadingMore = false;
    if (novelId === null) {
      this.rows = [];
      this.hasMore = false;
      this.failed = false;
      this.loading = false;
      return;
    }
    this.loading = true;
    this.failed = false;
    try {
      const response = await api.listCritiquesForReview(novelId, this.filter, REVIEW_PAGE_SIZE, 0);
      if (run !== this.run) return;
      if (response.success) {
        this.rows = response.data ?? [];
        this.hasMore = this.rows.length >= REVIEW_PAGE_SIZE;
      } else {
        this.failed = true;
      }
    } catch {
      if (run === this.run) this.failed = true;
    } finally {
      if (run === this.run) this.loading = false;
    }
  }

  // A new novel starts unfiltered.
  async openNovel(novelId: number | null): Promise<void> {
    this.filter = '';
    this.confirmDeleteId = null;
    this.openId = null;
    await this.load(novelId);
  }

  async search(text: string): Promise<void> {
    this.filter = text;
    await this.load(this.novelId);
  }

  async loadMore(): Promise<void> {
    const novelId = this.novelId;
    if (novelId === null || this.loading || this.loadingMore || !this.hasMore) return;
    const run = this.run;
    this.loadingMore = true;
    try {
      const response = await api.listCritiquesForReview(novelId, this.filter, REVIEW_PAGE_SIZE, this.rows.length);
      if (run !== this.run) return;
      if (response.success) {
        const page = response.data ?? [];
        this.rows = [...this.rows, ...page];
        this.hasMore = page.length >= REVIEW_PAGE_SIZE;
      }
    } catch {
      // A failed further page leaves the loaded rows as they are.
    } finally {
      if (run === this.run) this.loadingMore = false;
    }
  }

  // Ascending, then descending, then the loaded order again; the other column starts ascending.
  toggleSort(column: ReviewSortColumn): void {
    if (this.sortColumn !== column) {
      this.sortColumn = column;
      this.sortDirection = 'asc';
    } else if (this.sortDirection === 'asc') {
      this.sortDirection = 'desc';
    } else {
      this.sortColumn = null;
      this.sortDirection = 'asc';
    }
  }

  async toggleSkipped(row: CritiqueForReview): Promise<void> {
    const skipped = row.skipped === 0;
    try {
      const response = await api.setCritiqueSkipped(row.id, skipped);
      if (!response.success) return;
      this.rows = this.rows.map((each) => (each.id === row.id ? { ...each, skipped: skipped ? 1 : 0 } : each));
    } catch (error) {
      console.error('set_critique_skipped failed:', error);
    }
  }

  async remove(critiqueId: number): Promise<void> {
    try {
      await api.deleteCritique(critiqueId);
    } catch (error) {
      console.error('delete_critique failed:', error);
    }
    this.confirmDeleteId = null;
    if (this.openId === critiqueId) this.openId = null;
    await this.load(this.novelId);
  }
}
