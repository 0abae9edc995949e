// The state of the critique review table: the loaded critiques, filter, sorting, paging, skipping,
// the delete confirmation and the critique shown in the side panel.
import { api } from '$lib/api';
import type { CritiqueForReview } from '$lib/api';
import { PagedList } from '$lib/stores/pagedList.svelte';
import { criterionText, scopeText } from './rows';

export const REVIEW_PAGE_SIZE = 50;

export type ReviewSortColumn = 'criterion' | 'scope';

export class ReviewTableState extends PagedList<CritiqueForReview, ReviewSortColumn> {
  constructor() {
    super({
      pageSize: REVIEW_PAGE_SIZE,
      fetch: (novelId, filter, limit, offset) => api.listCritiquesForReview(novelId, filter, limit, offset),
      sortKey: (row, column, lang) => (column === 'criterion' ? criterionText(row, lang) : scopeText(row, lang)),
    });
  }

  get rows(): CritiqueForReview[] {
    return this.items;
  }
  set rows(rows: CritiqueForReview[]) {
    this.items = rows;
  }

  confirmDeleteId = $state<number | null>(null);
  openId = $state<number | null>(null);

  opened = $derived(this.rows.find((row) => row.id === this.openId) ?? null);

  // A new novel starts unfiltered, with nothing open.
  override async openNovel(novelId: number | null): Promise<void> {
    this.confirmDeleteId = null;
    this.openId = null;
    await super.openNovel(novelId);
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
