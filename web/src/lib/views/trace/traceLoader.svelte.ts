// Fetches the trace page's three sets of rows into the trace cache, each with its own busy flag.
import { api } from '$lib/api';
import type { Reply } from '$lib/api';
import { traceCache } from '$lib/stores/analysis.svelte';
import { Latest } from '$lib/stores/latest';
import type { TraceTab } from './measures';

type RowSet = 'style' | 'pacing' | 'paraLang';

// The cache keeps, per set and novel, the answer of the newest fetch of any loader: rows asked
// before a refresh never replace the refreshed ones.
const cacheWrites = new Latest<string>();

export class TraceLoader {
  busy = $state<Record<RowSet, boolean>>({ style: false, pacing: false, paraLang: false });
  // The first load of the novel shown has not ended yet: a set still missing is about to come.
  loading = $state(false);
  refreshing = $state(false);

  // Rows are stale while a paragraph has changed since they were fetched.
  stale = $derived(traceCache.editedParagraphIds.size > 0);

  // Only the newest load and the newest fetch of each set end the waiting they started.
  #loads = new Latest();
  #fetches = new Latest<RowSet>();

  // The style rows first, then the other two together; only what the cache lacks.
  async load(novelId: number): Promise<void> {
    const current = this.#loads.begin();
    this.loading = true;
    try {
      if (!traceCache.style.has(novelId)) await this.fetch('style', novelId);
      if (!current()) return;
      await Promise.all([
        traceCache.pacing.has(novelId) ? null : this.fetch('pacing', novelId),
        traceCache.paraLang.has(novelId) ? null : this.fetch('paraLang', novelId),
      ]);
    } finally {
      if (current()) this.loading = false;
    }
  }

  async refresh(novelId: number): Promise<void> {
    if (this.refreshing) return;
    this.refreshing = true;
    traceCache.clearNovel(novelId);
    try {
      await Promise.all([this.fetch('style', novelId), this.fetch('pacing', novelId), this.fetch('paraLang', novelId)]);
    } finally {
      this.refreshing = false;
    }
  }

  // A tab waits while its rows are being fetched or are about to be.
  waiting(tab: TraceTab, novelId: number): boolean {
    const set = rowSetOf(tab);
    return this.busy[set] || (this.loading && !traceCache[set].has(novelId));
  }

  private async fetch(set: RowSet, novelId: number): Promise<void> {
    const current = this.#fetches.begin(set);
    const newest = cacheWrites.begin(`${set} ${novelId}`);
    this.busy[set] = true;
    try {
      // A rejected call counts as no answer; an answer with rows is kept, whatever else it says.
      const response = await request(set, novelId);
      if (newest() && Array.isArray(response.data)) (traceCache[set] as Map<number, unknown>).set(novelId, response.data);
    } catch (error) {
      console.error(`trace rows (${set}) failed:`, error);
    } finally {
      if (current()) this.busy[set] = false;
    }
  }
}

function request(set: RowSet, novelId: number): Reply<unknown[]> {
  switch (set) {
    case 'style':
      return api.getNovelStyle(novelId);
    case 'pacing':
      return api.getNovelPacing(novelId);
    case 'paraLang':
      return api.getParagraphsLanguage(novelId);
  }
}

export const rowSetOf = (tab: TraceTab): RowSet => (tab === 'style' ? 'style' : tab === 'pacing' ? 'pacing' : 'paraLang');
