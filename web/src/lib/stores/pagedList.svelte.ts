// A table's rows for one novel, loaded a page at a time with a text filter and sorted on the client
// by one column: ascending, then descending, then the backend's order again.
import type { Reply } from '$lib/api';
import { i18n } from '$lib/i18n/i18n.svelte';
import { Latest } from './latest';

export type SortDirection = 'asc' | 'desc';

export interface PagedListSource<Row, Column extends string> {
  pageSize: number;
  fetch: (novelId: number, filter: string, limit: number, offset: number) => Reply<Row[]>;
  sortKey: (row: Row, column: Column, lang: 'ar' | 'en') => string;
}

export class PagedList<Row, Column extends string> {
  items = $state<Row[]>([]);
  filter = $state('');
  loading = $state(false);
  failed = $state(false);
  loadingMore = $state(false);
  hasMore = $state(false);
  sortColumn = $state<Column | null>(null);
  sortDirection = $state<SortDirection>('asc');

  novelId = $state<number | null>(null);
  // Answers of a load that a newer load replaced are dropped; a further page belongs to the load
  // it continues.
  #latest = new Latest();
  #current: () => boolean = () => true;
  readonly #source: PagedListSource<Row, Column>;

  constructor(source: PagedListSource<Row, Column>) {
    this.#source = source;
  }

  // The loaded rows in the chosen order; without a sort column, the backend's order.
  shown = $derived.by(() => {
    const column = this.sortColumn;
    if (column === null) return this.items;
    const lang = i18n.language === 'ar' ? 'ar' : 'en';
    const collator = new Intl.Collator(lang);
    const key = (row: Row) => this.#source.sortKey(row, column, lang);
    const sign = this.sortDirection === 'asc' ? 1 : -1;
    return [...this.items].sort((a, b) => sign * collator.compare(key(a), key(b)));
  });

  // The first page for the novel with the current filter.
  async load(novelId: number | null): Promise<void> {
    const current = (this.#current = this.#latest.begin());
    const pageSize = this.#source.pageSize;
    this.novelId = novelId;
    this.loadingMore = false;
    if (novelId === null) {
      this.items = [];
      this.hasMore = false;
      this.failed = false;
      this.loading = false;
      return;
    }
    this.loading = true;
    this.failed = false;
    try {
      const response = await this.#source.fetch(novelId, this.filter, pageSize, 0);
      if (!current()) return;
      if (response.success) {
        this.items = response.data ?? [];
        this.hasMore = this.items.length >= pageSize;
      } else {
        this.failed = true;
      }
    } catch {
      if (current()) this.failed = true;
    } finally {
      if (current()) this.loading = false;
    }
  }

  // A new novel starts unfiltered.
  async openNovel(novelId: number | null): Promise<void> {
    this.filter = '';
    await this.load(novelId);
  }

  async search(text: string): Promise<void> {
    this.filter = text;
    await this.load(this.novelId);
  }

  async loadMore(): Promise<void> {
    const novelId = this.novelId;
    if (novelId === null || this.loading || this.loadingMore || !this.hasMore) return;
    const current = this.#current;
    const pageSize = this.#source.pageSize;
    this.loadingMore = true;
    try {
      const response = await this.#source.fetch(novelId, this.filter, pageSize, this.items.length);
      if (!current()) return;
      if (response.success) {
        const page = response.data ?? [];
        this.items = [...this.items, ...page];
        this.hasMore = page.length >= pageSize;
      }
    } catch {
      // A failed further page leaves the loaded rows as they are.
    } finally {
      if (current()) this.loadingMore = false;
    }
  }

  toggleSort(column: Column): void {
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
}
