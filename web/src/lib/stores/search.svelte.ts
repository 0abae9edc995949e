import { api, type SearchHit } from '$lib/api';
import { failureText, rejectionText } from '$lib/errors';
import { i18n } from '$lib/i18n/i18n.svelte';
import { Latest } from './latest';

export const SEARCH_PAGE_SIZE = 50;

// The paragraph search of the open novel, loaded in pages. Its query is also what the edit page
// highlights when it is opened from a hit.
export class SearchStore {
  query = $state('');
  results = $state<SearchHit[]>([]);
  count = $state(0);
  loading = $state(false);
  loadingMore = $state(false);
  hasMore = $state(false);
  error = $state<string | null>(null);
  private novelId: number | null = null;
  // Answers of a search that a newer search or clear() replaced are dropped; a further page
  // belongs to the search it continues.
  #latest = new Latest();
  #current: () => boolean = () => true;

  // The novel of the last query, or null.
  get searchedNovel(): number | null {
    return this.novelId;
  }

  async search(text: string, novelId: number | null): Promise<void> {
    const query = text.trim();
    if (query.length < 2 || novelId === null) return;
    const current = (this.#current = this.#latest.begin());
    this.query = query;
    this.novelId = novelId;
    this.loading = true;
    this.loadingMore = false;
    this.error = null;
    try {
      const response = await api.search(query, novelId, SEARCH_PAGE_SIZE, 0);
      if (!current()) return;
      if (response.success && response.data) {
        this.results = response.data.results ?? [];
        this.count = response.data.count ?? 0;
        this.hasMore = this.results.length >= SEARCH_PAGE_SIZE;
      } else {
        this.error = failureText(response, i18n.t('searchError'));
        this.hasMore = false;
      }
    } catch (error) {
      if (!current()) return;
      this.error = rejectionText(error, i18n.t('searchError'));
      this.hasMore = false;
    } finally {
      if (current()) this.loading = false;
    }
  }

  async loadMore(): Promise<void> {
    if (this.loading || this.loadingMore || !this.hasMore || this.query === '' || this.novelId === null) return;
    const current = this.#current;
    this.loadingMore = true;
    try {
      const response = await api.search(this.query, this.novelId, SEARCH_PAGE_SIZE, this.results.length);
      if (!current()) return;
      if (response.success && response.data) {
        const page = response.data.results ?? [];
        this.results = [...this.results, ...page];
        this.hasMore = page.length >= SEARCH_PAGE_SIZE;
      }
    } catch {
      // A failed further page leaves the loaded results as they are.
    } finally {
      if (current()) this.loadingMore = false;
    }
  }

  clear(): void {
    this.#latest.drop();
    this.query = '';
    this.results = [];
    this.count = 0;
    this.loading = false;
    this.loadingMore = false;
    this.hasMore = false;
    this.error = null;
    this.novelId = null;
  }
}

export const searchStore = new SearchStore();
